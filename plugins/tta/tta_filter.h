// The per-channel prediction of a TTA stream: the adaptive Rice coder's
// state and the adaptive hybrid filter. All filter arithmetic wraps at 32
// bits as the format's does; it is done in unsigned 32 bits, where C++
// defines the wrap.
#ifndef PLUGINS_TTA_TTA_FILTER_H
#define PLUGINS_TTA_TTA_FILTER_H

#include <array>
#include <cstdint>
#include <cstring>

namespace zb::tta {

// Four 32-bit lanes of the filter's taps, wrapping as the format does.
using FilterLanes = uint32_t __attribute__((vector_size(16)));

// The Rice parameters of one channel and the sums they adapt by.
struct tta_rice_state {
    // The largest k the adaptation may reach: the tables stop there and a
    // k-bit read is at most 32 bits.
    static constexpr uint32_t kMaxK = 31;

    uint32_t k_low;
    uint32_t k_high;
    uint32_t sum_low;
    uint32_t sum_high;

    // 2^(k + 4), held at 2^31 from k = 27 on; up to k = kMaxK + 1.
    static constexpr auto kThresholds = [] {
        std::array<uint32_t, kMaxK + 2> t{};
        for (uint32_t k = 0; k < t.size(); ++k)
            t[k] = k + 4 < 32 ? 1u << (k + 4) : 0x80000000u;
        return t;
    }();
    static constexpr uint32_t threshold(uint32_t k) { return kThresholds[k]; }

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

    // The sign of `value` (0 counting as positive) times `scale`.
    static int32_t sign_step(int32_t value, int32_t scale) { return ((value >> 30) | 1) * scale; }

    // One step: the residual `e` in, the filtered value out. The eight taps
    // go four at a time.
    int32_t decode(int32_t e)
    {
        FilterLanes w0 = load(weights), w1 = load(weights + 4);
        if (last_residual < 0) {
            w0 -= load(steps);
            w1 -= load(steps + 4);
        } else if (last_residual > 0) {
            w0 += load(steps);
            w1 += load(steps + 4);
        }
        store(weights, w0);
        store(weights + 4, w1);
        FilterLanes products = load(history) * w0 + load(history + 4) * w1;
        uint32_t sum = static_cast<uint32_t>(rounding) + products[0] + products[1] + products[2] + products[3];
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
        // Slots 1..8 move to 0..7.
        FilterLanes h_low = load(history + 1), h_high = load(history + 5);
        store(history, h_low);
        store(history + 4, h_high);
        FilterLanes s_low = load(steps + 1), s_high = load(steps + 5);
        store(steps, s_low);
        store(steps + 4, s_high);
        return static_cast<int32_t>(y);
    }

private:
    static FilterLanes load(const int32_t *values)
    {
        FilterLanes lanes;
        memcpy(&lanes, values, sizeof lanes);
        return lanes;
    }
    static void store(int32_t *values, FilterLanes lanes) { memcpy(values, &lanes, sizeof lanes); }
};

}  // namespace zb::tta

#endif
