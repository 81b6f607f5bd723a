// The Soundmon sequencer: 50 ticks a second it walks the position table and
// the 16 rows of each voice's pattern, applies the row and tick effects and
// the synth instruments' table-driven effects, and drives the four mixer
// voices. Run plays one tick; the caller then mixes it.
#ifndef ENGINES_BS_BS_PLAYER_H
#define ENGINES_BS_BS_PLAYER_H

#include <array>
#include <cstdint>

#include "bs_module.h"
#include "bs_sound_player.h"

namespace zb::bs {

// What the sequencer keeps per voice.
struct BpVoice {
    uint8_t note = 0;        // after transposing
    uint8_t instrument = 0;  // 1-15 when it plays
    int32_t period = 0;      // 32-bit, so that slides and period effects never wrap
    uint8_t effect = 0;
    uint8_t param = 0;
    uint8_t auto_slide = 0;
    uint8_t auto_arpeggio = 0;
    uint8_t vibrato = 0;
    uint8_t volume = 0;  // effect 1 may set it above 64; the mixer caps it
    uint16_t adsr_pos = 0, eg_pos = 0, mod_pos = 0, lfo_pos = 0;
    uint8_t adsr_count = 0, eg_count = 0, mod_count = 0, lfo_count = 0, fx_count = 0;
    uint8_t adsr_control = 0, lfo_control = 0, eg_control = 0, mod_control = 0, fx_control = 0;
    bool retrigger = false;     // the row starts the voice afresh
    bool pitch_update = false;  // the row's note still has to reach the mixer
};

class Player {
public:
    static constexpr int kVoices = Module::kVoices;
    static constexpr int kWaveBytes = 32;  // a synth voice's working copy of its wave
    static constexpr int32_t kClock = 3546895;
    static constexpr int32_t kMaxFrequency = 65535;

    // Sides: voices 0 and 3 left, 1 and 2 right.
    Player(Module &module, bool stereo);

    // Loads the tune; Loaded when it can play.
    LoadResult Start();
    // One tick: true while the tune plays, false once it has ended.
    bool Run() { return BpPlay(); }

    LSoundPlayer &mixer() { return mixer_; }
    const LSoundPlayer &mixer() const { return mixer_; }
    const BpVoice &voice(int v) const { return voices_[v]; }
    const std::array<uint8_t, kWaveBytes> &synth_wave(int v) const { return synth_wave_[v]; }
    uint32_t step() const { return step_; }
    int row() const { return row_; }
    bool ended() const { return ended_; }

    // The period of table entry `index` (35 + note); 0 beyond the table.
    static int32_t Period(uint32_t index);
    // The mixer frequency of a period: 0 for a period of 0 or below, at
    // most 65535.
    static int32_t Frequency(int32_t period);

private:
    bool BpPlay();
    void BpNext();
    void BpProcess();
    void BpFx();
    void BpVibrato(int v);
    void BpArpeggio(int v, uint8_t value);
    void BpAutoSlide(int v, uint8_t slide);
    // The synthesis effects (bs_synth_fx.cpp).
    void BpSynthFx(int v);
    void BpAveraging(int v);
    void BpTransform(int v, uint32_t table, uint8_t speed, bool inverted);
    void CopyWave(int v, const Instrument &instrument);
    const Instrument *SynthInstrument(int v) const;

    Module &module_;
    LSoundPlayer mixer_;
    int row_ = 0;
    uint32_t step_ = 0;
    int32_t jump_step_ = -1;
    int32_t speed_ = 6;  // ticks per row
    int32_t tick_ = 0;
    int arp_count_ = 0;  // 0-2, shared by all voices
    int vib_pos_ = 0;    // 0-7, shared by all voices
    std::array<BpVoice, kVoices> voices_{};
    std::array<std::array<uint8_t, kWaveBytes>, kVoices> synth_wave_{};
    bool ended_ = false;
};

}  // namespace zb::bs

#endif
