/*
 * Turns 20-byte frames of packed bits into 16-bit samples by linear prediction, four subblocks to
 * a frame. decode() unpacks the fields and first prepares a predictor and a gain for each
 * subblock, mixing this frame's set with the previous one. decode_subblock() then builds an
 * excitation from its own past and two codebooks and filters it. History, filter memory and the
 * previous set stay in s_, so frames must come in stream order.
 */
#include "ra144.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "ra144_tables.h"

namespace zb::ra {
namespace {

// The reflection coefficients (Q12) by index, one table per coefficient.
constexpr int16_t kReflection1[64] = {
    -4041, -4018, -3998, -3977, -3954, -3930, -3906, -3879, -3852, -3825, -3795, -3764, -3731, -3699, -3666, -3631,
    -3594, -3555, -3513, -3468, -3420, -3372, -3321, -3268, -3212, -3153, -3090, -3021, -2944, -2863, -2772, -2676,
    -2565, -2445, -2328, -2202, -2072, -1941, -1808, -1660, -1508, -1348, -1185, -994,  -798,  -600,  -374,  -110,
    152,   447,   720,   982,   1229,  1456,  1682,  1916,  2130,  2353,  2595,  2853,  3118,  3363,  3588,  3814};
constexpr int16_t kReflection2[32] = {-3091, -2386, -1871, -1425, -1021, -649, -316, -20,  267,  544,  810,
                                      1065,  1305,  1534,  1756,  1970,  2171, 2359, 2536, 2700, 2854, 2996,
                                      3133,  3263,  3386,  3499,  3603,  3701, 3789, 3870, 3947, 4020};
constexpr int16_t kReflection3[32] = {-3525, -3295, -3081, -2890, -2696, -2511, -2328, -2149, -1979, -1817, -1658,
                                      -1498, -1341, -1188, -1032, -876,  -721,  -561,  -394,  -228,  -54,   119,
                                      296,   484,   683,   895,   1123,  1373,  1651,  1965,  2360,  2854};
constexpr int16_t kReflection4[16] = {-1845, -1057, -522, -77,  301,  647,  975,  1285,
                                      1582,  1873,  2163, 2452, 2735, 3017, 3299, 3569};
constexpr int16_t kReflection5[16] = {-2691, -2187, -1788, -1435, -1118, -837, -571, -316,
                                      -59,   201,   470,   759,   1077,  1457, 1908, 2495};
constexpr int16_t kReflection6[8] = {-1372, -474, 133, 632, 1100, 1571, 2075, 2672};
constexpr int16_t kReflection7[8] = {-2389, -1787, -1231, -717, -239, 234, 770, 1474};
constexpr int16_t kReflection8[8] = {-1569, -864, -296, 200, 670, 1151, 1709, 2385};
constexpr int16_t kReflection9[8] = {-2200, -1608, -1062, -569, -120, 338, 863, 1621};
constexpr int16_t kReflection10[4] = {-617, 190, 802, 1483};

constexpr const int16_t *kReflectionTables[10] = {kReflection1, kReflection2, kReflection3, kReflection4,
                                                  kReflection5, kReflection6, kReflection7, kReflection8,
                                                  kReflection9, kReflection10};
constexpr uint32_t kReflectionBits[10] = {6, 5, 5, 4, 4, 3, 3, 3, 3, 2};

// The decoder's arithmetic is 32-bit: products and sums that a stream can
// push past the range wrap as they would in 32-bit registers.
int32_t mul(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }
int32_t add(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t sub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }

// Tables given by formula, built once.
struct FormulaTables {
    // Entry 28 is 8192 and entry 31, the largest, 16345; the product of two entries therefore fits
    // the 32 bits in which decode() multiplies them.
    uint32_t energy[32];  // 0, then floor(8192 x 10^((e - 28) / 10))
    uint16_t sqrt[4096];  // floor(1024 x square root of x)
};

const FormulaTables &formula_tables()
{
    // The language initialises a local static once even when several threads arrive together, so
    // decoders share the tables without a lock.
    static const FormulaTables tables = [] {
        FormulaTables t{};
        for (int e = 1; e < 32; ++e)
            t.energy[e] = static_cast<uint32_t>(std::floor(8192.0 * std::pow(10.0, (e - 28) / 10.0)));
        for (uint32_t x = 0; x < 4096; ++x)
            t.sqrt[x] = static_cast<uint16_t>(std::floor(1024.0 * std::sqrt(static_cast<double>(x))));
        return t;
    }();
    return tables;
}

class BitReader {
public:
    explicit BitReader(const uint8_t *data) : data_(data) {}
    // Takes the highest bit first: from 0xB0, take(3) gives 5 and a following take(2) gives 2. The
    // data's end is not known here, so the caller must hold enough bytes.
    uint32_t take(uint32_t bits)
    {
        uint32_t value = 0;
        for (uint32_t i = 0; i < bits; ++i, ++position_)
            value = value << 1 | ((data_[position_ >> 3] >> (7 - (position_ & 7))) & 1);
        return value;
    }

private:
    const uint8_t *data_;
    uint32_t position_ = 0;
};

}  // namespace

uint32_t Ra144Decoder::energy_of(uint32_t index) { return formula_tables().energy[index & 31]; }

// The index is masked to the table's size, so 5 for coefficient 9 reads entry 1, which is 190; the
// coefficient itself is not masked and must be below 10.
int32_t Ra144Decoder::reflection_of(uint32_t coefficient, uint32_t index)
{
    return kReflectionTables[coefficient][index & ((1u << kReflectionBits[coefficient]) - 1)];
}

// The order of the take() calls is the frame's bit layout: 38 bits of reflection indices, 5 of
// energy and 29 for each subblock, 159 in all.
Ra144Decoder::Fields Ra144Decoder::unpack(const uint8_t *frame)
{
    BitReader bits(frame);
    Fields f{};
    for (uint32_t i = 0; i < kOrder; ++i)
        f.reflection[i] = bits.take(kReflectionBits[i]);
    f.energy = bits.take(5);
    for (Subblock &s : f.subblock) {
        s.lag = bits.take(7);
        s.gain = bits.take(8);
        s.codebook1 = bits.take(7);
        s.codebook2 = bits.take(7);
    }
    return f;  // the 160th bit is not used
}

// Gives about 4096 times the square root. Dividing x by 4 halves its root, which the shift by s
// makes good: 4096 becomes 1024 with s = 1, the table gives 32768, and the result is 262144, or
// 4096 x 64.
uint32_t Ra144Decoder::t_sqrt(uint32_t x)
{
    uint32_t s = 0;
    while (x > 4095) {
        x >>= 2;
        ++s;
    }
    return (uint32_t{formula_tables().sqrt[x]} << s) << 2;
}

// Scales `factor` by the square root of the product of (1 - k^2), k in Q12 and the product in Q16.
// With all coefficients zero the root is 2^20, the shift leaves 1024 and `factor` comes back
// unchanged.
uint32_t Ra144Decoder::rms(const int32_t *reflection, uint32_t factor)
{
    uint32_t res = 0x10000;
    uint32_t b = 0;
    for (uint32_t i = 0; i < kOrder; ++i) {
        int32_t k = reflection[i];
        uint32_t scale = static_cast<uint32_t>(sub(0x1000000, mul(k, k)) >> 12);
        res = (scale * res) >> 12;
        if (res == 0)
            return 0;
        if (res <= 0x3FFF) {
            // Multiplying a small product by 4 keeps its precision; b counts these steps, since
            // each doubles the root and is taken back by the final shift.
            while (res <= 0x3FFF) {
                res <<= 2;
                ++b;
            }
        } else if (res > 0x10000) {
            // Above 1.0 some coefficient lies beyond +-4096, so the filter is unstable and gets no
            // gain.
            return 0;
        }
    }
    res = t_sqrt(res);
    if (b + 10 >= 32)
        return 0;
    return ((res >> (b + 10)) * factor) >> 10;
}

// Raises the predictor by one order per pass. Each pass reads the previous order from both ends,
// so it needs a second array; 4 extra fraction bits are carried until the last line.
void Ra144Decoder::step_up(const int32_t *reflection, int32_t *predictor)
{
    int32_t first[kOrder] = {}, second[kOrder] = {};
    int32_t *a = first, *b = second;
    for (uint32_t x = 0; x < kOrder; ++x) {
        a[x] = mul(reflection[x], 16);
        for (uint32_t y = 0; y < x; ++y)
            a[y] = add(mul(reflection[x], b[x - 1 - y]) >> 12, b[y]);
        std::swap(a, b);
    }
    for (uint32_t i = 0; i < kOrder; ++i)
        predictor[i] = b[i] >> 4;
}

// Undoes step_up(), from the highest order down; a false return leaves the coefficients below the
// failing one unwritten.
bool Ra144Decoder::step_down(const int32_t *predictor, int32_t *reflection)
{
    int32_t first[kOrder], second[kOrder];
    int32_t *a = first, *b = second;
    memcpy(b, predictor, sizeof first);
    reflection[kOrder - 1] = b[kOrder - 1];
    for (int c = kOrder - 2; c >= 0; --c) {
        int32_t u = reflection[c + 1];
        if (u == 4096)
            u = 4097;
        else if (u == -4096)
            u = -4097;
        int32_t d = sub(4096, mul(u, u) >> 12);
        if (d == 0)
            d = 1;
        // 1 / (1 - u^2) in Q12: u = 2048 gives d = 3072 and a scale of 5461, about 1.333.
        int32_t scale = 0x1000000 / d;
        for (int i = 0; i <= c; ++i)
            a[i] = mul(sub(b[i], mul(u, b[c - i]) >> 12), scale) >> 12;
        reflection[c] = a[c];
        // Once a coefficient is out of range the set is unstable and its
        // values are not used.
        if (a[c] < -4096 || a[c] > 4095)
            return false;
        std::swap(a, b);
    }
    return true;
}

// Subblock n's coefficients and gain: the main set (refl, lpc) interpolated
// with the other predictor, or the main set alone when the interpolated
// filter is unstable.
void Ra144Decoder::interpolate(uint32_t n, const int32_t *refl, const int32_t *lpc, uint32_t gain, const int32_t *other)
{
    // Weights in quarters: the second subblock takes half of each set, the first and third three
    // quarters of the main one.
    int32_t w = n == 1 ? 2 : 3;
    int32_t mixed[kOrder], mixed_refl[kOrder];
    for (uint32_t i = 0; i < kOrder; ++i)
        mixed[i] = add(mul(w, lpc[i]), mul(4 - w, other[i])) >> 2;
    const int32_t *chosen = lpc;
    if (step_down(mixed, mixed_refl)) {
        s_.sub_gain[n] = rms(mixed_refl, gain);
        chosen = mixed;
    } else {
        s_.sub_gain[n] = rms(refl, gain);
    }
    for (uint32_t i = 0; i < kOrder; ++i)
        s_.sub_lpc[n][i] = static_cast<int16_t>(chosen[i]);
}

void Ra144Decoder::decode_subblock(uint32_t n, const Subblock &f, int16_t *output)
{
    constexpr uint32_t kLength = kSubblockSamples;
    uint32_t g = s_.sub_gain[n];

    // The adaptive part: the last `lag` excitation samples, repeated.
    int16_t adaptive[kLength] = {};
    uint32_t adaptive_gain = 0;
    // An index of 0 means no adaptive part; 1 to 127 give lags of 20 to 146 samples. A lag shorter
    // than the subblock wraps instead of reading past the history.
    if (f.lag > 0) {
        uint32_t lag = f.lag + 19;
        uint32_t energy = 0;
        for (uint32_t j = 0; j < kLength; ++j) {
            adaptive[j] = s_.history[kHistorySamples - lag + j % lag];
            energy += static_cast<uint32_t>(adaptive[j] * adaptive[j]);
        }
        // Silent history would make the divisor zero. Otherwise the gain falls as the energy
        // rises: 1024 gives 2^29 / 512 and so g x 256.
        if (energy != 0)
            adaptive_gain = (g * (0x20000000u / (t_sqrt(energy) >> 8))) >> 12;
    }
    uint32_t g1 = ((kCodebookEnergy1[f.codebook1] >> 4) * g) >> 8;
    uint32_t g2 = ((kCodebookEnergy2[f.codebook2] >> 4) * g) >> 8;

    const int16_t *m = kGainMantissas[f.gain];
    const int16_t *sh = kGainShifts[f.gain];
    auto scaled = [](uint32_t gain, int16_t mantissa, int16_t shift) {
        return static_cast<int32_t>((gain * static_cast<uint32_t>(mantissa)) >> (shift + 1));
    };
    int32_t ga = scaled(adaptive_gain, m[0], sh[0]);
    int32_t ga1 = scaled(g1, m[1], sh[1]);
    int32_t ga2 = scaled(g2, m[2], sh[2]);

    int16_t excitation[kLength];
    const int16_t *e1 = kCodebook1[f.codebook1];
    const int16_t *e2 = kCodebook2[f.codebook2];
    for (uint32_t j = 0; j < kLength; ++j)
        excitation[j] = static_cast<int16_t>(add(add(mul(ga, adaptive[j]), mul(ga1, e1[j])), mul(ga2, e2[j])) >> 12);
    // The history keeps the excitation before filtering, newest last, and is moved only after the
    // adaptive part has been copied from it.
    memmove(s_.history, s_.history + kLength, (kHistorySamples - kLength) * sizeof(int16_t));
    memcpy(s_.history + kHistorySamples - kLength, excitation, sizeof excitation);

    // Synthesis through the subblock's predictor; an overflow silences the
    // subblock and clears the filter memory.
    int32_t y[kOrder + kLength];
    for (uint32_t k = 0; k < kOrder; ++k)
        y[k] = s_.synth_memory[k];
    const int16_t *c = s_.sub_lpc[n];
    bool overflow = false;
    for (uint32_t j = 0; j < kLength && !overflow; ++j) {
        int32_t sum = 0;
        for (uint32_t k = 1; k <= kOrder; ++k)
            sum = add(sum, mul(c[k - 1], y[kOrder + j - k]));
        // Taken in 64 bits so that the difference cannot wrap before the range test.
        int64_t value = int64_t{excitation[j]} - (sum >> 12);
        overflow = value < -32768 || value > 32767;
        y[kOrder + j] = static_cast<int32_t>(value);
    }
    for (uint32_t k = 0; k < kOrder; ++k)
        s_.synth_memory[k] = overflow ? 0 : static_cast<int16_t>(y[kLength + k]);
    // The filter memory holds the values before this factor of 4; only the output is scaled and
    // clipped, 9000 becoming 32767.
    for (uint32_t j = 0; j < kLength; ++j)
        output[j] = overflow ? 0 : static_cast<int16_t>(std::clamp(y[kOrder + j] * 4, -32768, 32767));
}

void Ra144Decoder::decode(const uint8_t *frame, int16_t *output)
{
    Fields f = unpack(frame);
    s_.energy = energy_of(f.energy);
    for (uint32_t i = 0; i < kOrder; ++i)
        s_.refl[i] = reflection_of(i, f.reflection[i]);
    step_up(s_.refl, s_.lpc);

    // The geometric mean of this and the previous frame's energy.
    uint32_t mean = t_sqrt(s_.energy * s_.prev_energy) >> 12;
    interpolate(0, s_.refl_prev, s_.lpc_prev, s_.prev_energy, s_.lpc);
    // The half-and-half mix is the same either way; the choice sets the fallback, which is the
    // louder frame's set, or the previous one on equal energies.
    if (s_.prev_energy < s_.energy)
        interpolate(1, s_.refl, s_.lpc, mean, s_.lpc_prev);
    else
        interpolate(1, s_.refl_prev, s_.lpc_prev, mean, s_.lpc);
    interpolate(2, s_.refl, s_.lpc, s_.energy, s_.lpc_prev);
    s_.sub_gain[3] = rms(s_.refl, s_.energy);
    for (uint32_t i = 0; i < kOrder; ++i)
        s_.sub_lpc[3][i] = static_cast<int16_t>(s_.lpc[i]);

    for (uint32_t n = 0; n < 4; ++n)
        decode_subblock(n, f.subblock[n], output + n * kSubblockSamples);

    // Done last, since the interpolation above needs the previous values; the next call overwrites
    // what is swapped into refl and lpc.
    s_.prev_energy = s_.energy;
    std::swap(s_.refl, s_.refl_prev);
    std::swap(s_.lpc, s_.lpc_prev);
}

}  // namespace zb::ra
