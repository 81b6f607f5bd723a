// The FM section of a YM2203: three channels of four operators each, the
// channel-3 special mode, two timers with their status and interrupt flags,
// and the prescaler. The SSG section's registers are only recorded.
//
// A chip renders by adding its samples to a caller's buffer, so that two
// chips sum into one. Its state holds no pointers: operator outputs are
// routed by Connection indexes into per-sample scratch, detune by row, so a
// chip lives wherever its owner puts it. One chip is not for two tasks at
// once; separate chips are independent.
#ifndef CHIPS_YM2203_YM2203_H
#define CHIPS_YM2203_YM2203_H

#include <cstddef>
#include <cstdint>

#include "algorithms.h"
#include "fm_tables.h"
#include "opn_timers.h"

namespace zb::fm {

// Where an operator's output, or a channel's delayed value, is added within
// one sample of its channel.
enum Connection : uint8_t { kNowhere, kC1, kC2, kM2, kMem, kOut, kConnectionCount };

// Targets in slot order (operators 1, 3, 2; operator 4 always to out) and
// where the delayed value returns: operator 2's output, and operator 1's
// to operator 3, reach their inputs one sample late through kMem.
struct Routing {
    Connection op1, op3, op2, mem;
};
constexpr Routing routing_of(const Algorithm &a)
{
    auto op1_to = [](uint8_t to) {
        switch (to) {
        case kAllInputs:
            return kNowhere;
        case kOp2Input:
            return kC1;
        case kOp3Input:
            return kMem;
        case kOp4Input:
            return kC2;
        default:
            return kOut;
        }
    };
    Connection mem = (a.op[0] & kOp3Input) || a.op[1] == kOp3Input ? kM2 : a.op[1] == kOp4Input ? kC2 : kMem;
    return {op1_to(a.op[0]), a.op[2] == kOp4Input ? kC2 : kOut, a.op[1] == kChannelOutput ? kOut : kMem, mem};
}
constexpr Routing kRouting[8] = {
    routing_of(kAlgorithms[0]), routing_of(kAlgorithms[1]), routing_of(kAlgorithms[2]), routing_of(kAlgorithms[3]),
    routing_of(kAlgorithms[4]), routing_of(kAlgorithms[5]), routing_of(kAlgorithms[6]), routing_of(kAlgorithms[7]),
};

class Ym2203 {
public:
    struct Operator {
        uint8_t detune_row;  // row of the chip's detune_table (0-7)
        uint8_t ks_shift;    // 3 minus the key-scale value
        int32_t attack_rate, decay_rate, sustain_rate, release_rate;
        uint8_t ks_rate;    // key_code >> ks_shift
        uint32_t multiple;  // 1 for MUL 0, else 2 x MUL
        uint32_t phase;     // 16.16: the top bits index the sine
        uint32_t phase_step;
        uint8_t env_phase;    // EnvPhase
        int32_t total_level;  // TL x 8
        int32_t atten;        // 0 loudest to 1023 silent
        int32_t sustain_level;
        uint32_t out_atten;  // what the output uses
        uint8_t attack_shift, attack_select, decay_shift, decay_select;
        uint8_t sustain_shift, sustain_select, release_shift, release_select;
        uint8_t ssg_mode;   // register 0x90's four bits
        uint8_t ssg_flags;  // bit 1 inverts the output, bit 0 a hold that has swapped
        uint32_t key_on;
    };

    struct Channel {
        Operator op[4];  // register order: operators 1, 3, 2, 4
        uint8_t algorithm;
        uint8_t feedback_shift;  // 0, or 7 to 13
        int32_t fb_history[2];   // operator 1's last two outputs
        uint8_t target[4];       // Connection of each slot's output
        uint8_t mem_target;      // Connection the delayed value returns to
        int32_t mem_sample;      // the delayed value
        uint32_t fnum_step;      // phase step before detune and multiple
        uint8_t key_code;        // block and two note bits
        bool refresh;            // steps and rates to be recomputed before the next sample
    };

    struct Opn {
        int32_t clock, rate;
        double clock_ratio;  // clock / rate / prescale
        uint8_t address;
        OpnTimers timers;  // counted by the host: whole counts, no fraction bits
        uint8_t prescaler_select;
        uint8_t fnum_latch;  // block/F-number high, shared by the three channels
        int32_t detune_table[8][32];
        uint32_t ch3_fnum_step[3];
        uint8_t ch3_fnum_latch;
        uint8_t ch3_key_code[3];
        uint32_t env_counter, env_accum, env_step, env_period;
        uint32_t freq_table[4096];  // phase step by doubled F-number
    };

    struct State {
        uint8_t regs[256];  // the last value written to each register
        Opn opn;
        Channel channels[3];
        uint32_t mute_mask;  // bits 0-2 let channels 1-3 into the mix
    };

    // An empty chip, every field 0, for a record whose owner gives it a
    // clock and rate later (YM2203Init); not to be rendered before.
    Ym2203() = default;
    // A chip at `clock` Hz rendering at `rate` Hz, reset, all channels audible.
    Ym2203(int32_t clock, int32_t rate);

    void reset();
    // Port bit 0 clear: address port; set: data port. Returns the interrupt line.
    uint8_t write(int port, uint8_t value);
    // Adds the chip's next n samples, each limited to -16384..16383, to the
    // n samples in `buffer` (16-bit wrap).
    void render(int16_t *buffer, size_t n);
    // The host's notice that timer A (0) or B (non-zero) ran out. Returns irq.
    uint8_t timer_over(int timer);
    // Bits 0-2 let channels 1-3 into the mix.
    void set_mute(uint32_t mask) { state_.mute_mask = mask; }
    // Per channel 1 to 3 the out_atten of operators 1, 2, 3 and 4.
    void get_all_tl(uint32_t out[12]) const;

    const State &state() const { return state_; }
    // For tests that put an operator into a phase directly.
    State &state() { return state_; }

private:
    void set_prescaler(uint8_t address, int divider);
    void write_mode(uint8_t reg, uint8_t value);
    void write_register(uint8_t reg, uint8_t value);

    State state_{};
};

// The chip's own entry points over the class; YM2203Init makes the chip
// anew in its place.
void YM2203Init(Ym2203 &chip, int32_t clock, int32_t rate);
void YM2203ResetChip(Ym2203 &chip);
uint8_t YM2203Write(Ym2203 &chip, int port, uint8_t value);
void YM2203UpdateOne(Ym2203 &chip, int16_t *buffer, size_t n);
uint8_t YM2203TimerOver(Ym2203 &chip, int timer);
void YM2203SetMute(Ym2203 &chip, uint32_t mask);
void YM2203GetAllTL(const Ym2203 &chip, uint32_t out[12]);
// Leaves the chip empty, as Ym2203() makes it.
void YM2203Shutdown(Ym2203 &chip);

}  // namespace zb::fm

#endif
