/*
 * Plays a Soundmon tune tick by tick on four mixer voices. Each BpPlay call is one tick: BpFx
 * first moves the running effects on, and when the row's ticks are used up BpNext reads a row into
 * the voices and BpProcess starts the notes it marked. The BpVoice records carry the state between
 * these steps: BpNext sets retrigger and pitch_update, BpProcess acts on them, and BpFx works from
 * the period, note and effect left there. Start has to have loaded the module before the first
 * tick, since rows, instruments and the step count come from it.
 */
#include "bs_player.h"

#include <algorithm>

namespace zb::bs {
namespace {

// Seven octaves of Amiga periods, looked up at 35 + note: note 1 is 856.
constexpr std::array<int16_t, 84> kPeriods = {
    6848, 6464, 6080, 5760, 5440, 5120, 4832, 4576, 4320, 4064, 3840, 3616,  //
    3424, 3232, 3040, 2880, 2720, 2560, 2416, 2288, 2160, 2032, 1920, 1808,  //
    1712, 1616, 1520, 1440, 1360, 1280, 1208, 1144, 1080, 1016, 960,  904,   //
    856,  808,  760,  720,  680,  640,  604,  572,  540,  508,  480,  452,   //
    428,  404,  380,  360,  340,  320,  302,  286,  270,  254,  240,  226,   //
    214,  202,  190,  180,  170,  160,  151,  143,  135,  127,  120,  113,   //
    107,  101,  95,   90,   85,   80,   76,   72,   68,   64,   60,   57,
};
constexpr uint32_t kNoteBase = 35;

constexpr std::array<int16_t, 8> kVibrato = {0, 64, 128, 64, 0, -64, -128, -64};

// Far enough that the frequency is 0, near enough never to overflow.
constexpr int32_t kPeriodLimit = 1 << 24;

int32_t shifted(int32_t period, int32_t delta) { return std::clamp(period + delta, -kPeriodLimit, kPeriodLimit); }

enum Effect : uint8_t {
    kArpeggio = 0,
    kSetVolume = 1,
    kSetSpeed = 2,
    kPortamentoUp = 4,
    kPortamentoDown = 5,
    kVibratoOn = 6,
    kJump = 7,
    kAutoSlide = 8,
    kAutoArpeggio = 9,
    kTransposeControl = 10,
    kSetFx = 11,
    kToggleFxRestartAdsr = 13,
    kRestartAdsr = 14,
    kKeepVoice = 15,
};

// Effects 13 to 15 change the pitch of a sounding voice without starting it again.
bool keeps_voice(uint8_t effect) { return effect >= kToggleFxRestartAdsr; }

}  // namespace

Player::Player(Module &module, bool stereo) : module_(module), mixer_(module, stereo)
{
    static constexpr int kPans[kVoices] = {-1, 1, 1, -1};
    for (int v = 0; v < kVoices; ++v)
        mixer_.SetPan(v, kPans[v]);
}

LoadResult Player::Start() { return module_.Init(); }

// Transposing and arpeggios can carry a note off the table; the 0 given there makes Frequency
// return 0 too.
int32_t Player::Period(uint32_t index) { return index < kPeriods.size() ? kPeriods[index] : 0; }

int32_t Player::Frequency(int32_t period) { return period > 0 ? std::min(kClock / period, kMaxFrequency) : 0; }

const Instrument *Player::SynthInstrument(int v) const
{
    const Instrument *instrument = module_.GetInstrument(voices_[v].instrument);
    return instrument && instrument->synth ? instrument : nullptr;
}

// The first row is read on the sixth tick; a row lasts `speed` ticks from
// the row that set it. The tick that reads the last row still plays.
bool Player::BpPlay()
{
    if (ended_)
        return false;
    // Comes before the row is read, so on this tick the effects still belong to the previous row.
    BpFx();
    // At speed 6 five calls return here and the sixth reads a row. Speeds 0 and 1 both read one on
    // every tick.
    if (speed_ > ++tick_)
        return true;
    BpNext();
    BpProcess();
    tick_ = 0;
    if (++row_ != Module::kRows)
        return true;
    row_ = 0;
    if (jump_step_ == -1) {
        ++step_;
    } else {
        // A jump to step 0 counts as the end. This call still returns true, and the next one
        // returns false.
        ended_ = jump_step_ == 0;
        step_ = static_cast<uint32_t>(jump_step_);
        jump_step_ = -1;
    }
    // A jump past the position table ends the tune as its last step does.
    if (step_ >= module_.step_count()) {
        ended_ = true;
        step_ = 0;
    }
    return true;
}

void Player::BpNext()
{
    for (int v = 0; v < kVoices; ++v) {
        BpVoice &voice = voices_[v];
        PositionEntry entry = module_.GetPosition(step_, v);
        Row r = module_.GetRow(step_, v, row_);
        bool transpose_control = r.effect == kTransposeControl;
        // Effect 10 can hold transposing off for its row: a nonzero high half of the parameter
        // spares the note, a nonzero low half the instrument. 0x10 leaves the note as written but
        // still transposes the instrument.
        if (entry.note_transpose && r.note && !(transpose_control && (r.param >> 4)))
            r.note = static_cast<uint8_t>(r.note + entry.note_transpose);
        // The sum wraps at 8 bits, which lets a byte act as a negative step: 3 + 0xFF gives 2.
        if (entry.instrument_transpose && r.instrument && !(transpose_control && (r.param & 0x0F)))
            r.instrument = static_cast<uint8_t>(r.instrument + entry.instrument_transpose);

        voice.retrigger = false;
        voice.pitch_update = false;
        if (r.note) {
            if (!r.instrument)
                r.instrument = voice.instrument;
            // Cleared before the switch below, so that an effect on this same row can set one of
            // them again.
            voice.vibrato = voice.auto_slide = voice.auto_arpeggio = 0;
            if (!keeps_voice(r.effect)) {
                voice.retrigger = true;
                mixer_.Stop(v);
                voice.adsr_count = 1;
                voice.adsr_pos = voice.eg_pos = voice.mod_pos = voice.lfo_pos = 0;
            }
            voice.note = r.note;
            voice.instrument = r.instrument;
            voice.period = Period(kNoteBase + r.note);
            voice.pitch_update = true;
            const Instrument *instrument = module_.GetInstrument(r.instrument);
            voice.volume = instrument ? static_cast<uint8_t>(instrument->volume) : 0;
        }

        voice.effect = r.effect;
        voice.param = r.param;
        switch (r.effect) {
        case kSetVolume:
            // Kept in the voice as well, because a note on this row is only started in BpProcess,
            // with voice.volume.
            voice.volume = r.param;
            mixer_.SetVolume(v, r.param);
            break;
        case kSetSpeed:
            speed_ = r.param;
            break;
        case kPortamentoUp:
        case kPortamentoDown:
            // A smaller period is a higher pitch, so up subtracts; a note on the same row has
            // already set its own period by now.
            voice.period = shifted(voice.period, r.effect == kPortamentoUp ? -r.param : r.param);
            mixer_.SetFrequency(v, Frequency(voice.period));
            break;
        case kVibratoOn:
            voice.vibrato = r.param;
            voice.auto_slide = voice.auto_arpeggio = 0;
            break;
        case kJump:
            // Only noted here: the step is played to its last row, and a later jump in it replaces
            // this one.
            jump_step_ = r.param;
            break;
        case kAutoSlide:
            voice.auto_slide = r.param;
            voice.vibrato = voice.auto_arpeggio = 0;
            break;
        case kAutoArpeggio:
            voice.auto_arpeggio = r.param;
            voice.auto_slide = voice.vibrato = 0;
            break;
        case kSetFx:
            voice.fx_control = r.param;
            break;
        case kToggleFxRestartAdsr:
        case kRestartAdsr:
            if (r.effect == kToggleFxRestartAdsr)
                voice.fx_control ^= 1;
            voice.adsr_count = 1;
            voice.adsr_pos = 0;
            if (!voice.adsr_control)
                voice.adsr_control = 1;
            voice.auto_arpeggio = r.param;
            break;
        case kKeepVoice:
            voice.auto_arpeggio = r.param;
            break;
        default:  // 0 (an arpeggio, in BpFx), 3, 10 and 12
            break;
        }
    }
}

void Player::BpProcess()
{
    for (int v = 0; v < kVoices; ++v) {
        BpVoice &voice = voices_[v];
        if (voice.retrigger) {
            int volume = voice.volume;
            if (const Instrument *synth = SynthInstrument(v)) {
                CopyWave(v, *synth);
                // The controls go into the voice because row effects change them there, while the
                // instrument is shared by the voices.
                voice.adsr_control = synth->adsr.control;
                voice.lfo_control = synth->lfo.control;
                voice.eg_control = synth->eg.control;
                voice.mod_control = synth->mod.control;
                voice.fx_control = synth->fx_control;
                // Retriggering rows never carry effects 13 to 15, which
                // would keep the delay and ADSR counters running.
                voice.eg_count = static_cast<uint8_t>(synth->eg.delay + 1);
                voice.mod_count = static_cast<uint8_t>(synth->mod.delay + 1);
                voice.lfo_count = static_cast<uint8_t>(synth->lfo.delay + 1);
                voice.fx_count = static_cast<uint8_t>(synth->fx_delay + 1);
                voice.adsr_count = synth->adsr.speed;
                // Volume 64 with a first table entry of 128 starts at 64 * 128 / 256 = 32.
                if (voice.adsr_control)
                    volume = volume * module_.SynthByte(synth->adsr.table, 0) / 256;
            }
            // Starting the voice drops its wave window: a synth plays the
            // tune's own wave until an effect changes the working copy.
            mixer_.Play(v, voice.instrument, Frequency(voice.period), volume);
        }
        // This gives rows with effects 13 to 15 their new pitch, as they skip Play above; a period
        // of 0 leaves the sounding pitch alone.
        if (voice.period != 0 && voice.pitch_update) {
            mixer_.SetFrequency(v, Frequency(voice.period));
            voice.pitch_update = false;
        }
    }
}

void Player::BpFx()
{
    // Both counters are shared by the four voices, so arpeggios and vibratos run in step whatever
    // tick their notes began on.
    arp_count_ = (arp_count_ + 1) % 3;
    vib_pos_ = (vib_pos_ + 1) % 8;
    for (int v = 0; v < kVoices; ++v) {
        BpVoice &voice = voices_[v];
        if (SynthInstrument(v))
            BpSynthFx(v);
        BpVibrato(v);
        if (voice.auto_arpeggio)
            BpArpeggio(v, voice.auto_arpeggio);
        else if (voice.effect == kArpeggio && voice.param)
            BpArpeggio(v, voice.param);
        BpAutoSlide(v, voice.auto_slide);
    }
}

// The vibrato bends the sounding pitch; the voice's period stays.
void Player::BpVibrato(int v)
{
    const BpVoice &voice = voices_[v];
    // The parameter divides, so a larger one bends less: the peak of 128 gives 64 at 2 and 16 at
    // 8.
    if (voice.vibrato && voice.note)
        mixer_.SetFrequency(v, Frequency(voice.period + kVibrato[vib_pos_] / voice.vibrato));
}

void Player::BpArpeggio(int v, uint8_t value)
{
    BpVoice &voice = voices_[v];
    // Value 0x47 plays the note itself, then 7 semitones up, then 4, one per tick.
    uint8_t offset = arp_count_ == 0 ? 0 : arp_count_ == 1 ? value & 0x0F : value >> 4;
    // Reckoned from voice.note, not from the last period, so the offsets never add up.
    voice.period = Period(kNoteBase + static_cast<uint8_t>(voice.note + offset));
    mixer_.SetFrequency(v, Frequency(voice.period));
}

void Player::BpAutoSlide(int v, uint8_t slide)
{
    if (!slide)
        return;
    BpVoice &voice = voices_[v];
    // Stored in the voice, unlike the vibrato, so the slide adds up tick by tick until auto_slide
    // is cleared.
    voice.period = shifted(voice.period, slide);
    mixer_.SetFrequency(v, Frequency(voice.period));
}

}  // namespace zb::bs
