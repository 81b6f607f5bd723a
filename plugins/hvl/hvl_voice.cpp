// Each voice's work once per tick: delayed and cut notes, the envelope,
// slides and vibrato, the performance list and its commands, square and
// filter modulation, the wave to play, and finally the period and volume.
#include <algorithm>
#include <cstring>

#include "hvl_replayer.h"
#include "hvl_tables.h"

namespace zb::hvl {
namespace {

// One sine period in 64 steps with a peak of 255; the index is masked with 63, so it wraps without
// a jump.
constexpr int16_t kVibratoTable[64] = {0,    24,   49,   74,   97,   120,  141,  161,  180,  197,  212,  224,  235,
                                       244,  250,  253,  255,  253,  250,  244,  235,  224,  212,  197,  180,  161,
                                       141,  120,  97,   74,   49,   24,   0,    -24,  -49,  -74,  -97,  -120, -141,
                                       -161, -180, -197, -212, -224, -235, -244, -250, -253, -255, -253, -250, -244,
                                       -235, -224, -212, -197, -180, -161, -141, -120, -97,  -74,  -49,  -24};

// These number both voice.waveform and tune.wave_tables; performance list entries store one more,
// as 0 there means keep.
constexpr int kSquareWaveform = 2;
constexpr int kNoiseWaveform = 3;

// One step of a count that moves towards a target volume, which it takes
// exactly when the count runs out.
void envelope_stage(HvlVoice &voice, int16_t &frames, int16_t step, int16_t target_volume)
{
    --frames;
    voice.adsr_volume += step;
    // Snapping to the target removes the error that a rounded integer step builds up over the
    // stage.
    if (frames <= 0)
        voice.adsr_volume = target_volume * 256;
}

void hard_cut(HvlTune &tune, HvlVoice &voice)
{
    // A cut is only prepared when the next row brings an instrument; on the last row that is row 0
    // of the next track. Otherwise hard_cut stays set and the test is made again on the next tick.
    int next_row = tune.row + 1;
    const HvlStep &next =
        next_row < tune.track_length ? tune.tracks[voice.track][next_row] : tune.tracks[voice.next_track][0];
    if (next.instrument == 0)
        return;
    // With tempo 6 and hard_cut 2, the wait is 4 ticks and the release gets the remaining 2. A
    // hard_cut above the tempo gives wait 0 and a release of the whole tempo.
    int d = std::max(0, tune.tempo - voice.hard_cut);
    if (!voice.note_cut_on) {
        voice.note_cut_on = 1;
        voice.note_cut_wait = static_cast<int16_t>(d);
        voice.hard_cut_release_frames = static_cast<int16_t>(tune.tempo - d);
    } else {
        // The cut is already pending, so the request is dropped and cannot arm it again.
        voice.hard_cut = 0;
    }
}

void note_cut(HvlVoice &voice)
{
    if (voice.note_cut_wait > 0) {
        --voice.note_cut_wait;
        return;
    }
    voice.note_cut_on = 0;
    // Without a hard-cut release the note is silenced through its maximum volume, and the envelope
    // is left as it is.
    if (!voice.hard_cut_release) {
        voice.note_max_volume = 0;
        return;
    }
    // Straight into the release.
    voice.release_frames = voice.hard_cut_release_frames;
    // The step spreads the distance from the present volume to the release volume: from 64 * 256
    // to 0 in 2 frames it is -8192. No frames means no division, and the envelope then holds its
    // volume.
    voice.release_step = 0;
    if (voice.release_frames != 0 && voice.instrument)
        voice.release_step =
            static_cast<int16_t>((voice.instrument->release_volume * 256 - voice.adsr_volume) / voice.release_frames);
    // envelope() takes the first stage with frames left, so these have to be 0 for the release to
    // run.
    voice.attack_frames = voice.decay_frames = voice.sustain_frames = 0;
}

// One stage advances per tick, and the next begins a tick after its predecessor's count reaches 0.
// Sustain only counts; once all counts are 0 the volume holds.
void envelope(HvlVoice &voice)
{
    const HvlInstrument *ins = voice.instrument;
    if (!ins)
        return;
    if (voice.attack_frames != 0)
        envelope_stage(voice, voice.attack_frames, voice.attack_step, ins->attack_volume);
    else if (voice.decay_frames != 0)
        envelope_stage(voice, voice.decay_frames, voice.decay_step, ins->decay_volume);
    else if (voice.sustain_frames != 0)
        --voice.sustain_frames;
    else if (voice.release_frames != 0)
        envelope_stage(voice, voice.release_frames, voice.release_step, ins->release_volume);
}

void portamento(HvlVoice &voice)
{
    if (!voice.slide_with_limit) {
        voice.slide_period = static_cast<int16_t>(voice.slide_period + voice.slide_speed);
        voice.plant_period = 1;
        return;
    }
    int d = voice.slide_period - voice.slide_limit;
    if (d == 0)
        return;
    int s = d > 0 ? -voice.slide_speed : voice.slide_speed;
    // A changed sign of the distance means the step would pass the limit, so the slide lands on
    // it. From 10 towards 3 at speed 4 the period goes 10, 6, 3.
    if ((d + s > 0) != (d > 0))
        voice.slide_period = voice.slide_limit;
    else
        voice.slide_period = static_cast<int16_t>(voice.slide_period + s);
    voice.plant_period = 1;
}

void performance_list(HvlTune &tune, HvlVoice &voice)
{
    const HvlInstrument *ins = voice.instrument;
    if (ins && voice.perf_current < ins->perf_length) {
        // A perf_speed of 3 gives an entry every 3 ticks; 0 and 1 both give one every tick.
        if (--voice.perf_wait > 0)
            return;
        const HvlPListEntry &entry = ins->perf_entries[voice.perf_current];
        // Position and wait are set before the commands run, because command 5 replaces the
        // position and command 0xF the wait.
        ++voice.perf_current;
        voice.perf_wait = voice.perf_speed;
        if (entry.waveform != 0) {
            voice.waveform = static_cast<uint8_t>(entry.waveform - 1);
            voice.new_waveform = 1;
            // A new waveform drops the slide so far, ahead of the commands, so that a slide
            // command in the same entry still takes effect.
            voice.perf_slide_speed = voice.perf_slide_period = 0;
        }
        voice.perf_slide_on = 0;
        for (int c = 0; c < 2; ++c)
            HvlPerfCommand(tune, voice, entry.fx[c], entry.fx_param[c]);
        if (entry.note != 0) {
            voice.instrument_period = entry.note;
            voice.plant_period = 1;
            voice.fixed_note = entry.fixed;
        }
    } else if (voice.perf_wait != 0) {
        // Past the end of the list the last entry's slide runs on until its wait is used up, then
        // stops; the period it reached stays.
        --voice.perf_wait;
    } else {
        voice.perf_slide_speed = 0;
    }
}

// The start rule of square and filter modulation: a position outside the
// limits slides into them without turning at the first limit it meets.
void modulation_start(uint8_t &init, int16_t &sliding_in, int16_t &sign, int pos, int lower, int upper)
{
    if (!init)
        return;
    init = 0;
    if (pos <= lower) {
        sliding_in = 1;
        sign = 1;
    } else if (pos >= upper) {
        sliding_in = 1;
        sign = -1;
    }
}

void modulation_turn(int16_t &sliding_in, int16_t &sign, int pos, int lower, int upper)
{
    // Limits are matched exactly, which works because the position moves by 1 between calls. With
    // limits 10 and 20 and a start at 5, reaching 10 only clears sliding_in, and 20 is the first
    // turn.
    if (pos != lower && pos != upper)
        return;
    if (sliding_in)
        sliding_in = 0;
    else
        sign = static_cast<int16_t>(-sign);
}

void square_modulation(HvlVoice &voice)
{
    if (--voice.square_wait > 0)
        return;
    int lower = voice.square_lower, upper = voice.square_upper, pos = voice.square_pos;
    modulation_start(voice.square_init, voice.square_sliding_in, voice.square_sign, pos, lower, upper);
    // The turn is tested before the move, so a start exactly on a limit heads inwards.
    modulation_turn(voice.square_sliding_in, voice.square_sign, pos, lower, upper);
    voice.square_pos = static_cast<int16_t>(pos + voice.square_sign);
    voice.plant_square = 1;
    voice.square_wait = voice.instrument ? voice.instrument->square_speed : 0;
}

void filter_modulation(HvlVoice &voice)
{
    if (--voice.filter_wait > 0)
        return;
    int lower = voice.filter_lower, upper = voice.filter_upper, pos = voice.filter_pos;
    modulation_start(voice.filter_init, voice.filter_sliding_in, voice.filter_sign, pos, lower, upper);
    // Speeds 0, 1 and 2 move 5, 4 and 3 positions in a tick. From 3 on it is one position, and the
    // wait below does the slowing: speed 10 moves every 7 ticks.
    int steps = voice.filter_speed < 3 ? 5 - voice.filter_speed : 1;
    for (int i = 0; i < steps; ++i) {
        modulation_turn(voice.filter_sliding_in, voice.filter_sign, pos, lower, upper);
        pos += voice.filter_sign;
    }
    // A position of 0 would make HvlFilterSet return the unfiltered set, so the range stops at 1.
    voice.filter_pos = static_cast<int16_t>(std::clamp(pos, 1, 63));
    voice.new_waveform = 1;
    voice.filter_wait = static_cast<int16_t>(std::max(voice.filter_speed - 3, 1));
}

// The voice's own square at its width and wave length, from the filter set
// of its filter position.
void build_square(HvlTune &tune, HvlVoice &voice)
{
    // Widths are scaled to the 128-byte squares and mirrored above 32. At wave_length 3, position
    // 10 becomes 40, then 24, so square 23 is read at every 4th byte to give 32 samples.
    int x = voice.square_pos * (1 << (5 - voice.wave_length));  // the position may have run below 0
    if (x > 32)
        x = 64 - x;
    int square = x <= 0 ? 0 : x - 1;
    const int8_t *source = HvlFilterSet(voice.filter_pos) + kSquaresOffset + square * 128;
    int step = 32 >> voice.wave_length;
    for (int i = 0; i < 4 << voice.wave_length; ++i)
        voice.square_buffer[i] = source[i * step];
    // All voices share this slot, so it holds the right buffer only until another voice builds its
    // square; choose_wave has to follow for the same voice.
    tune.wave_tables[kSquareWaveform] = voice.square_buffer;
    voice.new_waveform = 1;
    voice.plant_square = 0;
    voice.waveform = kSquareWaveform;
}

void choose_wave(HvlTune &tune, HvlVoice &voice)
{
    const int8_t *source = tune.wave_tables[voice.waveform];
    // The table pointer lies in the unfiltered set, so its offset there is carried over to the set
    // of filter_pos. The square is left out because build_square already read it from that set.
    if (voice.waveform != kSquareWaveform)
        source = HvlFilterSet(voice.filter_pos) + (source - HvlFilterSet(kUnfilteredFilterPos));
    if (voice.waveform < kSquareWaveform)
        source += kWaveOffsets[voice.wave_length];
    if (voice.waveform == kNoiseWaveform) {
        // The start is even and at most 1278, which leaves 642 of the 1920 noise bytes, more than
        // kVoiceBufferBytes.
        source += voice.noise_random & 0x4FE;
        uint32_t t = static_cast<uint32_t>(voice.noise_random) + 0x222B98;
        // This is not a plain rotation: the signed shift fills the top byte with ones when t has
        // its top bit set. The other steps are unsigned so that they wrap.
        t = t << 24 | static_cast<uint32_t>(static_cast<int32_t>(t) >> 8);
        t += 782323;
        t ^= 0x4B;
        t -= 6735;
        voice.noise_random = static_cast<int32_t>(t);
    }
    voice.audio_source = source;
}

// A note's period: the note from the list, moved by the track's note and
// transpose unless it is fixed (the -1 makes a list without notes play a
// semitone low), then the slides and vibrato, held to the playable range.
int voice_period(const HvlVoice &voice, int base_note, bool fixed)
{
    int note = base_note;
    // List note 1 with track note 25 and no transpose gives 25. A fixed note also ignores the
    // track's portamento, while the list's slide and vibrato still move it.
    if (!fixed)
        note += voice.transpose + voice.track_period - 1;
    int period = kPeriodTable[std::clamp(note, 0, 60)];
    if (!fixed)
        period += voice.slide_period;
    period += voice.perf_slide_period + voice.vibrato_period;
    return std::clamp(period, kMinPeriod, kMaxPeriod);
}

}  // namespace

// Runs one tick of a voice in an order the stages depend on: note events before the envelope, the
// performance list before the slides and modulations it starts, those before the choice of wave,
// and period and volume last. A voice with its track off keeps its state untouched.
void HvlFrameRun(HvlTune &tune, HvlVoice &voice)
{
    if (!voice.track_on)
        return;

    if (voice.note_delay_on) {
        if (voice.note_delay_wait <= 0)
            HvlStepRun(tune, voice);
        else
            --voice.note_delay_wait;
    }
    // Arming comes before note_cut, so a cut with no wait takes effect in the same tick, and its
    // release starts in envelope() just below.
    if (voice.hard_cut != 0)
        hard_cut(tune, voice);
    if (voice.note_cut_on)
        note_cut(voice);
    envelope(voice);
    voice.note_max_volume = static_cast<int16_t>(
        std::clamp(voice.note_max_volume + voice.volume_slide_up - voice.volume_slide_down, 0, 64));
    if (voice.slide_on)
        portamento(voice);

    if (voice.vibrato_depth != 0) {
        if (voice.vibrato_delay <= 0) {
            // Depth 4 at the table's peak gives 255 * 4 >> 7 = 7; at the trough the shift rounds
            // down to -8.
            voice.vibrato_period =
                static_cast<int16_t>((kVibratoTable[voice.vibrato_current & 63] * voice.vibrato_depth) >> 7);
            voice.plant_period = 1;
            voice.vibrato_current = static_cast<int16_t>((voice.vibrato_current + voice.vibrato_speed) & 63);
        } else {
            --voice.vibrato_delay;
        }
    }

    if (voice.perf_list)
        performance_list(tune, voice);
    if (voice.perf_slide_on) {
        // The speed is subtracted, so a positive one shortens the period and raises the pitch.
        voice.perf_slide_period = static_cast<int16_t>(voice.perf_slide_period - voice.perf_slide_speed);
        if (voice.perf_slide_period != 0)
            voice.plant_period = 1;
    }

    if (voice.waveform == kSquareWaveform && voice.square_on)
        square_modulation(voice);
    // The filter moves before build_square, which reads filter_pos to pick its source set.
    if (voice.filter_on)
        filter_modulation(voice);
    if (voice.waveform == kSquareWaveform || voice.plant_square)
        build_square(tune, voice);
    if (voice.waveform == kNoiseWaveform)
        voice.new_waveform = 1;  // noise takes a new start every tick

    if (voice.ring_new_waveform) {
        // Ring modulation has only triangle and sawtooth, so it never reads the shared square
        // slot. It takes them from the unfiltered set whatever the voice's filter position is.
        if (voice.ring_waveform > 1)
            voice.ring_waveform = 1;
        voice.ring_audio_source = tune.wave_tables[voice.ring_waveform] + kWaveOffsets[voice.wave_length];
    }
    if (voice.new_waveform)
        choose_wave(tune, voice);
    if (voice.ring_audio_source)
        voice.ring_audio_period =
            static_cast<int16_t>(voice_period(voice, voice.ring_base_period, voice.ring_fixed_period));
    voice.audio_period = static_cast<int16_t>(voice_period(voice, voice.instrument_period, voice.fixed_note));

    // Each factor counts 64 as full. Envelope 64, note 48, list 32 and track 64 give 48, then 24,
    // then 24.
    int volume = ((voice.adsr_volume >> 8) * voice.note_max_volume) >> 6;
    volume = (volume * voice.perf_sub_volume) >> 6;
    voice.audio_volume = static_cast<int16_t>((volume * voice.track_master_volume) >> 6);
}

void HvlPerfCommand(HvlTune &, HvlVoice &voice, int command, int parameter)
{
    // Toggles a modulation on or off; 0xF in the nibble starts it downwards.
    auto toggle = [](uint8_t &on, uint8_t &init, int16_t &sign, int nibble) {
        on ^= 1;
        // Only switching on requests the start rule, which may still override the sign when the
        // position lies on or outside a limit.
        init = on;
        sign = nibble == 0xF ? -1 : 1;
    };
    switch (command) {
    case 0x0:
        if (parameter >= 1 && parameter <= 63) {
            // A nonzero ignore_filter replaces the parameter for one command and is then used up.
            if (voice.ignore_filter) {
                voice.filter_pos = voice.ignore_filter;
                voice.ignore_filter = 0;
            } else {
                voice.filter_pos = static_cast<int16_t>(parameter);
            }
            voice.new_waveform = 1;
        }
        break;
    case 0x1:
    case 0x2:
        voice.perf_slide_speed = static_cast<int16_t>(command == 0x1 ? parameter : -parameter);
        voice.perf_slide_on = 1;
        break;
    case 0x3:
        if (voice.ignore_square)
            voice.ignore_square = 0;
        else
            voice.square_pos = static_cast<int16_t>(parameter >> (5 - voice.wave_length));
        break;
    case 0x4:
        if (parameter == 0) {
            toggle(voice.square_on, voice.square_init, voice.square_sign, 0);
            break;
        }
        // The low nibble is for the square and the high one for the filter, so 0x1F toggles the
        // square downwards and the filter upwards.
        if (parameter & 0x0F)
            toggle(voice.square_on, voice.square_init, voice.square_sign, parameter & 0x0F);
        if (parameter & 0xF0)
            toggle(voice.filter_on, voice.filter_init, voice.filter_sign, parameter >> 4);
        break;
    case 0x5:
        // performance_list has already stepped on, so this is the next entry to run; a value at or
        // past perf_length ends the list.
        voice.perf_current = static_cast<int16_t>(parameter);
        break;
    case 0x7:
    case 0x8:
        // 1 to 60 is a fixed note, and 0x81 to 0xBC the same notes moved with the track: 0x8D is
        // note 13. Other values stop the ring modulation.
        if (parameter >= 1 && parameter <= 60) {
            voice.ring_base_period = static_cast<int16_t>(parameter);
            voice.ring_fixed_period = 1;
        } else if (parameter >= 0x81 && parameter <= 0xBC) {
            voice.ring_base_period = static_cast<int16_t>(parameter - 0x80);
            voice.ring_fixed_period = 0;
        } else {
            voice.ring_base_period = 0;
            voice.ring_fixed_period = 0;
            voice.ring_new_waveform = 0;
            voice.ring_mix = nullptr;
            voice.ring_audio_source = nullptr;
            break;
        }
        voice.ring_plant_period = 1;
        voice.ring_waveform = command == 0x7 ? 0 : 1;
        voice.ring_new_waveform = 1;
        break;
    case 0x9:
        // The parameter is signed around the centre: 0x80 gives 0, 0x00 gives 128 and 0x7F gives
        // 255.
        HvlSetPan(voice, static_cast<int8_t>(parameter) + 128);
        break;
    case 0xC:
        // Three ranges of 0 to 64 share this command, so 0x70 sets the list's volume to 32. Values
        // in the gaps between them change nothing.
        if (parameter <= 0x40)
            voice.note_max_volume = static_cast<int16_t>(parameter);
        else if (parameter >= 0x50 && parameter <= 0x90)
            voice.perf_sub_volume = static_cast<int16_t>(parameter - 0x50);
        else if (parameter >= 0xA0 && parameter <= 0xE0)
            voice.track_master_volume = static_cast<uint8_t>(parameter - 0xA0);
        break;
    case 0xF:
        // Setting the wait as well applies the new speed to the current entry, whose wait was
        // loaded with the old one.
        voice.perf_speed = voice.perf_wait = static_cast<int16_t>(parameter);
        break;
    default:
        break;
    }
}

}  // namespace zb::hvl
