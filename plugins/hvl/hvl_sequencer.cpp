// The sequencer: sub-song start, voice reset, ticks, and the effects, the
// instrument set-up and the note of each row.
#include <algorithm>
#include <cstring>

#include "hvl_replayer.h"
#include "hvl_tables.h"

namespace zb::hvl {

// Periods fall as notes rise, and twelve notes halve them: note 1 is 3424 and note 13 is 1712.
const int16_t kPeriodTable[61] = {0,    3424, 3232, 3048, 2880, 2712, 2560, 2416, 2280, 2152, 2032, 1920, 1812,
                                  1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960,  906,  856,
                                  808,  762,  720,  678,  640,  604,  570,  538,  508,  480,  453,  428,  404,
                                  381,  360,  339,  320,  302,  285,  269,  254,  240,  226,  214,  202,  190,
                                  180,  170,  160,  151,  143,  135,  127,  120,  113};

namespace {

// A jump target past every position: the jump then counts as the song's end.
constexpr int kJumpBeyondAnySong = 0xFFFF;

int period_of(int note) { return kPeriodTable[std::clamp(note, 0, 60)]; }

// Effect parameters are split into two 4-bit digits, and several effects read them as decimal:
// 0x35 is 3 and 5, or 35.
int hi(int parameter) { return parameter >> 4; }
int lo(int parameter) { return parameter & 15; }

// Effects that act before the instrument and the note.
void first_pass(HvlTune &tune, HvlVoice &voice, int fx, int parameter)
{
    // Both effects of a row pass through here before its instrument is set up, so a pan set by
    // effect 7 is already in set_pan when set_up_instrument applies it again.
    switch (fx) {
    case 0x0:
        // An empty effect is also 0 with parameter 0, so a low digit of 0 must leave the target
        // alone.
        if (lo(parameter) >= 1 && lo(parameter) <= 9)
            tune.jump_position = lo(parameter);  // the hundreds of a later B
        break;
    case 0x5:
    case 0xA:
        voice.volume_slide_up = static_cast<int16_t>(hi(parameter));
        voice.volume_slide_down = static_cast<int16_t>(lo(parameter));
        break;
    case 0x7:
        // The parameter is signed around the centre: 0x80 gives pan 0, 0x00 gives 128 and 0x7F
        // gives 255.
        voice.set_pan = static_cast<int8_t>(parameter) + 128;
        HvlSetPan(voice, voice.set_pan);
        break;
    case 0xB: {
        // The digits are decimal and an earlier effect 0 supplies the hundreds: 0x25 after a 1
        // means position 125. The cap keeps repeated B effects from growing the target without
        // bound before the break is taken.
        int64_t target = int64_t{hi(parameter)} * 10 + lo(parameter) + int64_t{tune.jump_position} * 100;
        tune.jump_position = static_cast<int>(std::min<int64_t>(target, kJumpBeyondAnySong));
        tune.break_pending = true;
        // A jump to the current or an earlier position marks the song as ended, but the jump is
        // still carried out when the row's ticks run out.
        if (tune.current_position >= tune.jump_position)
            tune.song_ended = true;
        break;
    }
    case 0xD: {
        // This replaces a target left by an earlier effect of the same row. The row is decimal
        // too: 0x12 means row 12, not 18.
        tune.jump_position = tune.current_position + 1;
        tune.break_pending = true;
        int row = hi(parameter) * 10 + lo(parameter);
        // A row at or past the track's end would be read outside the track.
        tune.jump_row = row >= tune.track_length ? 0 : row;
        break;
    }
    case 0xE:
        // A cut must fall within the row: at tempo 6, 0xC5 is armed and 0xC6 is ignored. The tempo
        // compared is the one in force now, including a change made by an F just before.
        if (hi(parameter) == 0xC && lo(parameter) < tune.tempo) {
            voice.note_cut_wait = static_cast<int16_t>(lo(parameter));
            if (lo(parameter) != 0) {
                voice.note_cut_on = 1;
                voice.hard_cut_release = 0;
            }
        } else if (hi(parameter) == 0xD) {
            if (voice.note_delay_on) {
                voice.note_delay_on = 0;
            } else if (lo(parameter) < tune.tempo) {
                voice.note_delay_wait = static_cast<int16_t>(lo(parameter));
                if (lo(parameter) != 0)
                    voice.note_delay_on = 1;
            }
        }
        break;
    case 0xF:
        // HvlTick loads the tempo into wait_ticks after all voices have run their rows, so a
        // change already sets the length of this row.
        tune.tempo = parameter;
        if (parameter == 0)
            tune.song_ended = true;
        break;
    default:
        break;
    }
}

// Restarts envelope, vibrato, square, filter and performance list. It must run between the first
// pass and the other two, because effects such as 9, 4 and C overwrite values set here and would
// otherwise be lost.
void set_up_instrument(HvlVoice &voice, const HvlInstrument &ins)
{
    voice.perf_sub_volume = 64;
    voice.slide_speed = voice.slide_period = voice.slide_limit = 0;

    // A stage of 0 frames is skipped, so its step is never used.
    voice.adsr_volume = 0;
    voice.attack_frames = ins.attack_frames;
    // Steps are in 1/256 of a volume unit per frame: reaching 64 in 4 frames takes 4096, and
    // decaying from 64 to 32 in 8 frames takes -1024.
    voice.attack_step = ins.attack_frames ? static_cast<int16_t>(ins.attack_volume * 256 / ins.attack_frames) : 0;
    voice.decay_frames = ins.decay_frames;
    voice.decay_step =
        ins.decay_frames ? static_cast<int16_t>((ins.decay_volume - ins.attack_volume) * 256 / ins.decay_frames) : 0;
    voice.sustain_frames = ins.sustain_frames;
    voice.release_frames = ins.release_frames;
    voice.release_step = ins.release_frames
                             ? static_cast<int16_t>((ins.release_volume - ins.decay_volume) * 256 / ins.release_frames)
                             : 0;

    // HvlSetPan leaves set_pan alone, so the current pan may have drifted from it; a new
    // instrument brings it back.
    HvlSetPan(voice, voice.set_pan);

    voice.instrument = &ins;
    voice.wave_length = ins.wave_length;
    voice.note_max_volume = ins.volume;
    voice.vibrato_current = 0;
    voice.vibrato_delay = ins.vibrato_delay;
    voice.vibrato_depth = ins.vibrato_depth;
    voice.vibrato_speed = ins.vibrato_speed;
    voice.vibrato_period = 0;
    voice.hard_cut_release = ins.hard_cut_release;
    voice.hard_cut = ins.hard_cut_release_frames;

    voice.ignore_square = 0;
    voice.square_sliding_in = 0;
    voice.square_on = 0;
    voice.square_wait = 0;
    // Square limits are stored for the longest wave and scaled down to the chosen one: at wave
    // length 3 the shift is 2 and a limit of 32 becomes 8. A wave_length above 5 would make the
    // shift negative.
    int shift = 5 - voice.wave_length;
    int square_a = ins.square_lower >> shift;
    int square_b = ins.square_upper >> shift;
    // The two limits may come in either order in the file, so they are sorted here, as the
    // filter's are below.
    voice.square_upper = static_cast<int16_t>(std::max(square_a, square_b));
    voice.square_lower = static_cast<int16_t>(std::min(square_a, square_b));

    voice.filter_on = 0;
    voice.filter_wait = voice.ignore_filter = voice.filter_sliding_in = 0;
    voice.filter_speed = ins.filter_speed;
    voice.filter_upper = std::max(ins.filter_lower, ins.filter_upper);
    voice.filter_lower = std::min(ins.filter_lower, ins.filter_upper);
    voice.filter_pos = kUnfilteredFilterPos;

    voice.perf_current = 0;
    voice.perf_wait = 0;
    voice.perf_speed = ins.perf_speed;
    voice.perf_list = &ins;

    voice.ring_new_waveform = 0;
    voice.ring_plant_period = 0;
    voice.ring_mix = nullptr;
    voice.ring_audio_source = nullptr;
}

// Tone portamento and the square set by effect 9; returns the note that
// still starts (0 when a portamento glides towards it instead).
int second_pass(HvlVoice &voice, int fx, int parameter, int note)
{
    switch (fx) {
    case 0x3:
    case 0x5:
        if (parameter != 0)
            voice.slide_speed = static_cast<int16_t>(parameter);
        if (note != 0) {
            // track_period holds a note number despite its name. Gliding from note 13 (1712) to
            // note 25 (856) gives d = 856 and a limit of -856, measured from the old note. If
            // slide_period is already -856 the target has been reached and the limit stays as it
            // was.
            int d = period_of(voice.track_period) - period_of(note);
            if (d + voice.slide_period != 0)
                voice.slide_limit = static_cast<int16_t>(-d);
        }
        voice.slide_on = 1;
        voice.slide_with_limit = 1;
        // Returning 0 keeps the old note in track_period, the base from which the slide is
        // measured.
        return 0;
    case 0x9:
        voice.ignore_square = 1;
        voice.plant_square = 1;
        // The position is scaled like the square limits, by the wave length of an instrument this
        // row may just have set.
        voice.square_pos = static_cast<int16_t>(parameter >> (5 - voice.wave_length));
        break;
    default:
        break;
    }
    return note;
}

void third_pass(HvlTune &tune, HvlVoice &voice, int fx, int parameter)
{
    // This pass runs last, so its volume, filter and vibrato values win over those of a new
    // instrument.
    switch (fx) {
    case 0x1:
    case 0x2:
        // A smaller period is a higher pitch, so effect 1 slides up with a negative speed. Unlike
        // effect 3, neither slide stops at a limit.
        voice.slide_speed = static_cast<int16_t>(fx == 0x1 ? -parameter : parameter);
        voice.slide_on = 1;
        voice.slide_with_limit = 0;
        break;
    case 0x4:
        // The two ranges do different things: 0x20 sets ignore_filter to 32, while 0x60 sets
        // filter_pos to 32. Parameters 0x00, 0x40 and those from 0x80 do nothing.
        if (parameter >= 0x01 && parameter <= 0x3F)
            voice.ignore_filter = static_cast<int16_t>(parameter);
        else if (parameter >= 0x41 && parameter <= 0x7F)
            voice.filter_pos = static_cast<int16_t>(parameter - 0x40);
        break;
    case 0xC:
        // Three ranges each carry a volume of 0 to 64: 0x20 sets this note to 32, 0x70 sets the
        // master volume of every used voice to 32, and 0xC0 does so for this voice alone. Values
        // between the ranges are ignored.
        if (parameter <= 0x40) {
            voice.note_max_volume = static_cast<int16_t>(parameter);
        } else if (parameter >= 0x50 && parameter <= 0x90) {
            for (int v = 0; v < tune.channels; ++v)
                tune.voices[v].track_master_volume = static_cast<uint8_t>(parameter - 0x50);
        } else if (parameter >= 0xA0 && parameter <= 0xE0) {
            voice.track_master_volume = static_cast<uint8_t>(parameter - 0xA0);
        }
        break;
    case 0xE:
        switch (hi(parameter)) {
        case 0x1:
            // The offset replaces any slide so far rather than adding to it.
            voice.slide_period = static_cast<int16_t>(-lo(parameter));
            voice.plant_period = 1;
            break;
        case 0x2:
            voice.slide_period = static_cast<int16_t>(lo(parameter));
            voice.plant_period = 1;
            break;
        case 0x4:
            voice.vibrato_depth = static_cast<int16_t>(lo(parameter));
            break;
        case 0xA:
            voice.note_max_volume = static_cast<int16_t>(std::min(voice.note_max_volume + lo(parameter), 64));
            break;
        case 0xB:
            voice.note_max_volume = static_cast<int16_t>(std::max(voice.note_max_volume - lo(parameter), 0));
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
}

}  // namespace

void HvlSetPan(HvlVoice &voice, int pan)
{
    voice.pan = pan;
    voice.pan_left = HvlPanLeft(pan);
    voice.pan_right = HvlPanRight(pan);
}

bool HvlSubsongStart(HvlTune &tune, int index)
{
    if (index < 0 || index > tune.subsong_count)
        return false;
    tune.subsong_index = index;
    // The parser has replaced starts past the last position by 0, so this is a valid index.
    tune.current_position = index == 0 ? 0 : tune.subsongs[index - 1];
    tune.tempo = 6;
    tune.ticks_played = tune.jump_position = tune.row = tune.jump_row = tune.wait_ticks = 0;
    tune.break_pending = tune.song_ended = false;
    // Makes the first tick load the voices' track numbers and transposes.
    tune.fetch_position = true;
    // Each group of four voices sounds left, right, right, left.
    for (int v = 0; v < kMaxChannels; ++v) {
        bool left = v % 4 == 0 || v % 4 == 3;
        HvlVoice &voice = tune.voices[v];
        voice.set_pan = left ? tune.default_pan_left : tune.default_pan_right;
        HvlSetPan(voice, voice.set_pan);
    }
    // The reset must follow the loop above, since it carries the pans over and clears everything
    // else.
    HvlVoicesReset(tune);
    return true;
}

void HvlVoicesReset(HvlTune &tune)
{
    for (int v = 0; v < kMaxChannels; ++v) {
        HvlVoice &voice = tune.voices[v];
        // Pans outlive the reset because they belong to the sub-song, so they are saved around the
        // memset.
        int32_t pan = voice.pan, set_pan = voice.set_pan, pan_left = voice.pan_left, pan_right = voice.pan_right;
        memset(&voice, 0, sizeof voice);
        voice.pan = pan;
        voice.set_pan = set_pan;
        voice.pan_left = pan_left;
        voice.pan_right = pan_right;
        voice.delta = 1;
        voice.audio_pointer = voice.voice_buffer;
        voice.noise_random = 640;
        voice.voice_index = static_cast<uint8_t>(v);
        // After the memset a voice would otherwise have master volume 0 and be switched off, which
        // makes HvlStepRun skip it.
        voice.track_master_volume = 64;
        voice.track_on = 1;
    }
}

void HvlStepRun(HvlTune &tune, HvlVoice &voice)
{
    if (!voice.track_on)
        return;
    // Volume slides last for one row unless it renews them.
    voice.volume_slide_up = voice.volume_slide_down = 0;

    const HvlPosition &position = tune.positions[tune.current_position];
    // The row must lie inside the track: HvlTick wraps it at the end and effect D turns larger
    // targets into 0.
    const HvlStep &step = tune.tracks[position.track[voice.voice_index]][tune.row];
    int note = step.note;
    const int fx[2] = {step.fx, step.fxb};
    const int parameter[2] = {step.fx_param, step.fxb_param};

    for (int e = 0; e < 2; ++e)
        first_pass(tune, voice, fx[e], parameter[e]);

    // Instrument 0 or an unknown number leaves the running envelope and list untouched, so a note
    // can change pitch without a restart.
    if (step.instrument >= 1 && step.instrument <= tune.instrument_count)
        set_up_instrument(voice, tune.instruments[step.instrument]);
    // A slide must be asked for again on each row, but its speed and limit persist, so effect 3
    // with parameter 0 goes on at the old speed.
    voice.slide_on = 0;

    for (int e = 0; e < 2; ++e)
        note = second_pass(voice, fx[e], parameter[e], note);
    // The note is 0 if the row had none or if a portamento took it.
    if (note != 0) {
        voice.track_period = static_cast<int16_t>(note);
        voice.plant_period = 1;
    }

    for (int e = 0; e < 2; ++e)
        third_pass(tune, voice, fx[e], parameter[e]);
}

void HvlTick(HvlTune &tune)
{
    // A row is run once and then held: at tempo 6 it starts on one tick and five more follow.
    if (tune.wait_ticks <= 0) {
        if (tune.fetch_position) {
            int next = tune.current_position + 1;
            // After the last position the look-ahead takes position 0, not the restart.
            if (next >= tune.position_count)
                next = 0;
            const HvlPosition &now = tune.positions[tune.current_position];
            const HvlPosition &after = tune.positions[next];
            for (int v = 0; v < tune.channels; ++v) {
                HvlVoice &voice = tune.voices[v];
                voice.track = now.track[v];
                voice.transpose = now.transpose[v];
                voice.next_track = after.track[v];
                voice.next_transpose = after.transpose[v];
            }
            tune.fetch_position = false;
        }
        for (int v = 0; v < tune.channels; ++v)
            HvlStepRun(tune, tune.voices[v]);
        tune.wait_ticks = tune.tempo;
    }

    for (int v = 0; v < tune.channels; ++v)
        HvlFrameRun(tune, tune.voices[v]);
    ++tune.ticks_played;

    // At tempo 0 the row never advances.
    if (tune.tempo > 0 && --tune.wait_ticks <= 0) {
        // A row counter already past the end still ends the track.
        if (!tune.break_pending && ++tune.row >= tune.track_length) {
            tune.jump_row = 0;
            tune.break_pending = true;
            tune.jump_position = tune.current_position + 1;
        }
        // Breaks asked for by effects wait until here, so the row that holds them sounds for its
        // full length.
        if (tune.break_pending) {
            tune.current_position = tune.jump_position;
            tune.break_pending = false;
            tune.row = tune.jump_row;
            // Past the last position (a jump beyond the song included) the
            // song has ended and goes on at its restart.
            if (tune.current_position >= tune.position_count) {
                tune.song_ended = true;
                tune.current_position = tune.restart;
            }
            // Effects 0 and B build on jump_position, so a leftover target would be taken for the
            // hundreds of a later jump.
            tune.jump_position = 0;
            tune.jump_row = 0;
            tune.fetch_position = true;
        }
    }

    // The outputs come from the voices as HvlFrameRun left them; the row moves above do not touch
    // them.
    for (int v = 0; v < tune.channels; ++v)
        HvlVoiceOutput(tune.voices[v], tune.frequency_f);
}

}  // namespace zb::hvl
