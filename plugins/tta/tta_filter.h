// The per-channel prediction of a TTA stream: the adaptive Rice coder's
// state and the adaptive hybrid filter. All filter arithmetic wraps at 32
// bits as the format's does; it is done in unsigned 32 bits, where C++
// defines the wrap.
#ifndef PLUGINS_TTA_TTA_FILTER_H
#define PLUGINS_TTA_TTA_FILTER_H

#include <cstdint>
#include <cstring>

namespace zb::tta {

// The Rice parameters of one channel and the sums they adapt by.
struct tta_rice_state {
    // The largest k the adaptation may reach: the tables stop there and a
    // k-bit read is at most 32 bits.
    static constexpr uint32_t kMaxK = 31;

    uint32_t k_low;
    uint32_t k_high;
    uint32_t sum_low;
    uint32_t sum_high;

    static constexpr uint32_t threshold(uint32_t k) { return k + 4 < 32 ? 1u << (k + 4) : 0x80000000u; }

    void reset()
    {
        k_low = k_high = 10;
        sum_low = sum_high = threshold(10);
    }

    // Moves `sum` towards `value` and `k` towards the size of the sums.
    static void adapt(uint32_t &sum, uint32_t &k, uint32_t value)
    {
        sum += value - (sum >> 4);
        if (k > 0 && sum < threshold(k))
            --k;
        else if (sum > threshold(k + 1) && k < kMaxK)
            ++k;
    }
};

struct tta_filter {
    int32_t shift;
    int32_t rounding;
    int32_t last_residual;
    // Eight weights; steps and history have a ninth slot where new values
    // enter before the arrays move down by one.
    int32_t weights[9];
    int32_t steps[9];
    int32_t history[9];

    void init(int32_t filter_shift)
    {
        memset(this, 0, sizeof *this);
        shift = filter_shift;
        rounding = 1 << (filter_shift - 1);
    }

    // Slots 1..8 to 0..7, written out: a library call per sample costs more
    // than the move.
    static void move_down(int32_t (&values)[9])
    {
        int32_t a = values[1], b = values[2], c = values[3], d = values[4];
        int32_t e = values[5], f = values[6], g = values[7], h = values[8];
        values[0] = a, values[1] = b, values[2] = c, values[3] = d;
        values[4] = e, values[5] = f, values[6] = g, values[7] = h;
    }

    // The sign of `value` (0 counting as positive) times `scale`.
    static int32_t sign_step(int32_t value, int32_t scale) { return ((value >> 30) | 1) * scale; }

    // One step: the residual `e` in, the filtered value out.
    int32_t decode(int32_t e)
    {
        uint32_t sum = static_cast<uint32_t>(rounding);
        if (last_residual < 0) {
            for (int i = 0; i < 8; ++i) {
                weights[i] = static_cast<int32_t>(static_cast<uint32_t>(weights[i]) - static_cast<uint32_t>(steps[i]));
                sum += static_cast<uint32_t>(history[i]) * static_cast<uint32_t>(weights[i]);
            }
        } else if (last_residual > 0) {
            for (int i = 0; i < 8; ++i) {
                weights[i] = static_cast<int32_t>(static_cast<uint32_t>(weights[i]) + static_cast<uint32_t>(steps[i]));
                sum += static_cast<uint32_t>(history[i]) * static_cast<uint32_t>(weights[i]);
            }
        } else {
            for (int i = 0; i < 8; ++i)
                sum += static_cast<uint32_t>(history[i]) * static_cast<uint32_t>(weights[i]);
        }
        steps[8] = sign_step(history[7], 4);
        steps[7] = sign_step(history[6], 2);
        steps[6] = sign_step(history[5], 2);
        steps[5] = sign_step(history[4], 1);
        last_residual = e;
        auto y = static_cast<uint32_t>(e) + static_cast<uint32_t>(static_cast<int32_t>(sum) >> shift);
        uint32_t h8 = y;
        uint32_t h7 = h8 - static_cast<uint32_t>(history[7]);
        uint32_t h6 = h7 - static_cast<uint32_t>(history[6]);
        uint32_t h5 = h6 - static_cast<uint32_t>(history[5]);
        history[8] = static_cast<int32_t>(h8);
        history[7] = static_cast<int32_t>(h7);
        history[6] = static_cast<int32_t>(h6);
        history[5] = static_cast<int32_t>(h5);
        move_down(history);
        move_down(steps);
        return static_cast<int32_t>(y);
    }
};

}  // namespace zb::tta

#endif
