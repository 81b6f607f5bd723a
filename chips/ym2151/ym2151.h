// The YM2151 FM chip as CYM dumps play it: eight channels of four sine
// operators each, computed in a logarithmic level domain, with an envelope
// generator per operator, detunes, frequency multiples, key scaling, the
// eight connections, feedback on M1 and a left/right pan per channel. There
// is no LFO, noise generator, timer or CSM key-on: only the registers 0x08,
// 0x20 to 0x37 and 0x40 to 0xFF change the sound.
//
// Levels are in units of 2^(-127/8192); envelopes and attack counters are
// 16.16 with 1024 << 16 for silence. The amplitude table (10240 entries) is
// owned by the caller and must outlive the chip.
#ifndef CHIPS_YM2151_YM2151_H
#define CHIPS_YM2151_YM2151_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "algorithms.h"
#include "fm_tables.h"

namespace zb::fm {

class Ym2151 {
public:
    static constexpr uint32_t kNominalClock = 3579545;
    static constexpr size_t kLevelTableSize = 10240;
    static constexpr int32_t kSilent = 1024 << 16;
    static constexpr int kChannels = 8;

    // The chip's names for the decay and sustain phases.
    using enum EnvPhase;
    static constexpr EnvPhase kDecay1 = kDecay, kDecay2 = kSustain;

    // Slots 0-7 are M1 of channels 0-7, 8-15 M2, 16-23 C1, 24-31 C2.
    struct Operator {
        uint32_t phase;        // 16.16 position in the sine table (index in bits 16-26)
        uint32_t phase_step;   // wraps, as the hardware's adder does
        int32_t fb_memory;     // M1 only: its last amplitude
        uint8_t fb_shift;      // M1 only: 0 without feedback
        uint8_t key_code;      // KC, 0..127
        uint8_t key_fraction;  // KF, 0..63
        uint8_t env_phase;
        int32_t envelope;      // 16.16 attenuation
        int32_t attack_count;  // 16.16, counts down to the end of the attack
        int32_t total_level;   // TL x 8
        int32_t ar_step, d1r_step, d1l_level, d2r_step, rr_step;
        uint8_t key_on;
        uint8_t ks_shift;   // 5 - KS
        uint8_t ar_index;   // AR x 2
        uint8_t d1r_index;  // D1R x 2
        uint8_t d2r_index;  // D2R x 2
        uint8_t rr_index;   // RR x 4 + 2
        uint8_t multiple;   // MUL x 2, 1 for MUL 0
        uint8_t dt1_row;    // DT1 x 32
        uint16_t dt2_offset;
    };

    struct State {
        Operator op[32];
        int32_t pan_mask[16];   // channel c: left 2c, right 2c + 1; all ones or 0
        uint8_t connection[8];  // CONNECT of each channel: where M1, C1 and M2 go
    };

    // Per chip: phase steps and envelope steps for its clock and rate.
    struct Tables {
        uint32_t freq[11 * 768];
        int32_t dt1[256];
        int32_t ar[96];
        int32_t dr[96];
    };

    // Fills the caller's amplitude table of kLevelTableSize entries.
    static void build_level_table(int32_t *level_table);

    // A chip after reset: every operator off, every pan mask 0. A rate of 0
    // stands for 10000 Hz.
    Ym2151(uint32_t clock, uint32_t rate, const int32_t *level_table);

    void write(uint8_t reg, uint8_t value);

    // Renders `count` samples to each side; channel c sounds when bit c of
    // `channel_mask` is set. A pan change takes effect at the next call.
    void render(int16_t *left, int16_t *right, int32_t count, uint32_t channel_mask);

    const State &state() const { return state_; }
    const Tables &tables() const { return tables_; }
    // The frequency-table position of a key code.
    static uint32_t key_code_index(uint8_t key_code);

private:
    void reset();
    void key_on_off(uint8_t value);
    void update_phase_step(Operator &op);
    void update_envelope_steps(Operator &op);
    int32_t operator_output(Operator &op, uint32_t modulation);
    void full_run(Operator *ops, uint8_t connection, int32_t *out, int32_t count);
    static int32_t steady_samples(const Operator &op, int32_t limit);
    static int32_t steady_step(const Operator &op);
    template <int kConnection, bool kFeedback, bool kMoving>
    void steady_run(Operator *ops, int32_t *out, int32_t count);
    // The steady runs by connection, feedback and moving envelopes.
    using SteadyRun = void (Ym2151::*)(Operator *ops, int32_t *out, int32_t count);
    using ConnectionRuns = std::array<std::array<SteadyRun, 2>, 2>;
    using SteadyRuns = std::array<ConnectionRuns, 8>;
    template <int kConnection>
    static constexpr ConnectionRuns connection_runs();
    template <int... kConnections>
    static constexpr SteadyRuns steady_runs(std::integer_sequence<int, kConnections...>);
    static const SteadyRuns kSteadyRuns;
    void render_channel(int channel, int32_t *out, int32_t count);

    const int32_t *level_table_;
    const uint16_t *sine_;
    const int32_t *attack_curve_;
    State state_{};
    Tables tables_{};
};

}  // namespace zb::fm

#endif
