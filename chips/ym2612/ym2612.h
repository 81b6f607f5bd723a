// The FM section of the YM2612: six channels of four sine operators each,
// the channel-3 special mode with a frequency per operator, the LFO for
// amplitude and pitch modulation, the two timers with CSM, and the 8-bit DAC
// that replaces channel 6.
//
// Units: levels in steps of 3/128 dB (4096 span 96 dB); envelope counters
// with the level index in bits 16 and up (attack part below 0x10000000,
// decay part up to 0x1FFFFFFF, 0x20000000 silent); phases in 2^-24 of a
// cycle. The caller owns the amplitude table (kLevelTableSize entries),
// which must outlive the chip. Timers run inside render: there are no
// timer or interrupt callbacks.
#ifndef CHIPS_YM2612_YM2612_H
#define CHIPS_YM2612_YM2612_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "algorithms.h"
#include "fm_tables.h"
#include "opn_timers.h"

namespace zb::fm {

class Ym2612 {
public:
    static constexpr uint32_t kNominalClock = 7670442;
    static constexpr size_t kLevelTableSize = 16384;
    static constexpr int32_t kEnvAttackEnd = 0x10000000;
    static constexpr int32_t kEnvSilent = 0x20000000;

    using enum EnvPhase;
    static constexpr int16_t kRateZero = -1;  // the step table of a rate of 0

    // Slots in register order: operator 1 (+0), 3 (+4), 2 (+8), 4 (+12).
    struct Slot {
        uint8_t detune_row;  // 0-7 of the detune table
        int32_t total_level;
        int32_t total_level_ks;                         // total_level: no level key scaling; taken late under CSM
        uint8_t key_scale_shift;                        // 3 - KS
        int16_t attack_rate, decay_rate, sustain_rate;  // index into the step tables, or kRateZero
        int32_t sustain_level;
        int16_t release_rate;
        uint8_t ssg_eg;  // stored; no effect
        uint8_t key_scale;
        int32_t multiple;  // twice the multiple, 1 for 0
        uint32_t phase;
        int32_t phase_step;
        uint8_t env_phase;
        int32_t env_count, env_end, env_step;
        int32_t env_step_attack, env_step_decay, env_step_sustain, env_step_release;
        uint8_t am_on;
        int32_t am_depth;
    };

    struct Channel {
        Slot slot[4];
        uint8_t pan;  // bit 1 left, bit 0 right
        uint8_t algorithm;
        uint8_t feedback_shift;  // 0: none
        int32_t op1_out[2];
        int32_t pm_depth, am_depth;
        uint32_t fnum_step;
        uint8_t fnum_latch;
        uint8_t key_code;  // block x 4 + note bits
        bool refresh;      // frequency or key scale changed since the last render
    };

    struct State {
        uint8_t address;
        OpnTimers timers;  // counted in ticks of 144 cycles with 16 fraction bits
        uint32_t ch3_fnum_step[3];
        uint8_t ch3_fnum_latch[3], ch3_key_code[3];
        uint32_t lfo_count, lfo_step;
        int32_t lfo_amd, lfo_pmd;
        Channel channel[6];
        int32_t address2;
        int32_t dac_enable;
        int32_t dac_out;
    };

    // Per chip: steps for its clock and rate.
    struct Tables {
        double clock_ratio;        // chip sample periods (144 cycles) per output sample
        int64_t ticks_per_sample;  // clock_ratio with 16 fraction bits
        int32_t detune[8][32];
        int32_t attack_steps[94], decay_steps[94];
        uint32_t fnum_step[2048];
        uint32_t lfo_step[8];
    };

    static void build_level_table(int32_t *level_table);
    // Shared tables, for the tests: the sine's position in the amplitude
    // table and the envelope curve.
    static int32_t sine_position(int index);
    static int32_t envelope_curve(int index);

    // A chip after reset: operators off, registers 0 but the pans, LFO off,
    // timers stopped, DAC off. A rate of 0 makes a silent chip.
    Ym2612(uint32_t clock, uint32_t rate, const int32_t *level_table);

    // One write to port 0 to 3 (taken modulo 4); the interrupt line after it.
    uint8_t write(uint8_t port, uint8_t value);

    // Renders `count` samples to each side; bits 0 to 5 of `channel_mask`
    // let channels 1 to 6 sound (bit 5 also the DAC).
    void render(int16_t *left, int16_t *right, int32_t count, uint32_t channel_mask);

    const State &state() const { return state_; }
    const Tables &tables() const { return tables_; }

private:
    void reset();
    void write_mode(uint8_t reg, uint8_t value);
    void write_register(int reg, uint8_t value);
    void write_frequency(int reg, int c, uint8_t value);
    void key_on(Channel &ch, int slot);
    void key_off(Slot &s);
    void refresh(Channel &ch);
    void refresh_slot(Slot &s, uint32_t fnum_step, uint8_t key_code);
    int32_t attack_step(int16_t rate, int key_scale) const;
    int32_t decay_step(int16_t rate, int key_scale) const;
    void advance_envelope(Slot &s);
    int32_t operator_output(uint32_t phase, int32_t level) const;

    // Rendering runs of at most kRun samples, with the LFO's amplitude and
    // phase values of each sample.
    static constexpr int32_t kRun = 256;
    struct LfoRun {
        int32_t amd[kRun], pmd[kRun];
    };
    void full_run(Channel &ch, const LfoRun &lfo, int32_t begin, int32_t end, int32_t *out);
    static int32_t steady_samples(const Slot &s, int32_t limit);
    template <int kAlgorithm, bool kPm, bool kMoving>
    void steady_run(Channel &ch, const LfoRun &lfo, int32_t begin, int32_t end, int32_t *out);
    // The steady runs by algorithm, pitch modulation and moving envelopes.
    using SteadyRun = void (Ym2612::*)(Channel &ch, const LfoRun &lfo, int32_t begin, int32_t end, int32_t *out);
    using AlgorithmRuns = std::array<std::array<SteadyRun, 2>, 2>;
    using SteadyRuns = std::array<AlgorithmRuns, 8>;
    template <int kAlgorithm>
    static constexpr AlgorithmRuns algorithm_runs();
    template <int... kAlgorithms>
    static constexpr SteadyRuns steady_runs(std::integer_sequence<int, kAlgorithms...>);
    static const SteadyRuns kSteadyRuns;
    void channel_samples(Channel &ch, const LfoRun &lfo, bool lfo_on, int32_t begin, int32_t end, int32_t *out);
    void overflow_timer_a();
    void restart_channel3();

    const int32_t *level_table_;
    const uint16_t *sine_;
    const int32_t *env_curve_;
    State state_{};
    Tables tables_{};
};

}  // namespace zb::fm

#endif
