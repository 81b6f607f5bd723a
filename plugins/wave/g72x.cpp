// G.721 and G.723 sample decoding: adaptive quantizer scale, pole and zero
// predictors and the tone/transition detectors, all in integer arithmetic.
// Shifts of signed values are arithmetic; the int16 fields of the state keep
// the low 16 bits of what is stored in them.
#include "g72x.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <iterator>

namespace {

// One code width: the inverse quantizer's log output, the scale factor
// multiplier and the speed-control function, each indexed by the code.
struct Coding {
    int width;
    const int16_t *dqln;
    const int32_t *wi;
    const int16_t *fi;
};

// Code i and its complement 15 - i share an entry, as only their sign differs; the other widths
// mirror alike. An entry of -2048 stays negative even with the largest y >> 2, 1280, so its codes
// rebuild a difference of zero.
constexpr int16_t kDqln4[16] = {-2048, 4, 135, 213, 273, 323, 373, 425, 425, 373, 323, 273, 213, 135, 4, -2048};
// The factor 32 puts the multipliers on the scale of y for the (wi - y) >> 5 step; the other
// widths store the products. 1122 * 32 is 35904, too large for int16_t.
constexpr int32_t kWi4[16] = {-12 * 32,  18 * 32,  41 * 32,  64 * 32,  112 * 32, 198 * 32, 355 * 32, 1122 * 32,
                              1122 * 32, 355 * 32, 198 * 32, 112 * 32, 64 * 32,  41 * 32,  18 * 32,  -12 * 32};
constexpr int16_t kFi4[16] = {0, 0, 0, 0x200, 0x200, 0x200, 0x600, 0xE00, 0xE00, 0x600, 0x200, 0x200, 0x200, 0, 0, 0};

constexpr int16_t kDqln2[4] = {116, 365, 365, 116};
constexpr int32_t kWi2[4] = {-704, 14048, 14048, -704};
constexpr int16_t kFi2[4] = {0, 0xE00, 0xE00, 0};

constexpr int16_t kDqln3[8] = {-2048, 135, 273, 373, 373, 273, 135, -2048};
constexpr int32_t kWi3[8] = {-128, 960, 4384, 18624, 18624, 4384, 960, -128};
constexpr int16_t kFi3[8] = {0, 0x200, 0x400, 0xE00, 0xE00, 0x400, 0x200, 0};

constexpr int16_t kDqln5[32] = {-2048, -66, 28,  104, 169, 224, 274, 318, 358, 395, 429, 459, 488, 514, 539, 566,
                                566,   539, 514, 488, 459, 429, 395, 358, 318, 274, 224, 169, 104, 28,  -66, -2048};
constexpr int32_t kWi5[32] = {448,  448,   768,   1248,  1280,  1312,  1856,  3200,  4512,  5728, 7008,
                              8960, 11456, 14080, 16928, 22272, 22272, 16928, 14080, 11456, 8960, 7008,
                              5728, 4512,  3200,  1856,  1312,  1280,  1248,  768,   448,   448};
constexpr int16_t kFi5[32] = {0,     0,     0,     0,     0,     0x200, 0x200, 0x200, 0x200, 0x200, 0x400,
                              0x600, 0x800, 0xA00, 0xC00, 0xC00, 0xC00, 0xC00, 0xA00, 0x800, 0x600, 0x400,
                              0x200, 0x200, 0x200, 0x200, 0x200, 0,     0,     0,     0,     0};

constexpr Coding kG721{4, kDqln4, kWi4, kFi4};
constexpr Coding kG723_16{2, kDqln2, kWi2, kFi2};
constexpr Coding kG723_24{3, kDqln3, kWi3, kFi3};
constexpr Coding kG723_40{5, kDqln5, kWi5, kFi5};

// quan over the powers of two 1, 2, 4 .. 16384: the number of them not above
// `value`, which is the bit width of a value below 32768.
int g72x_segment(int value) { return std::min(static_cast<int>(std::bit_width(static_cast<unsigned>(value))), 15); }

// A predictor coefficient times a value in the 4-bit exponent, 6-bit
// mantissa form of `dq` and `sr`.
int g72x_float_mult(int an, int srn)
{
    int anmag = an > 0 ? an : (-an) & 0x1FFF;
    int anexp = g72x_segment(anmag) - 6;
    int anmant = anmag == 0 ? 32 : anexp >= 0 ? anmag >> anexp : anmag << -anexp;
    // With `an` 4096 and `srn` 702 (the form of 1000), mantissas 32 and 62 give 127 and the
    // exponent is 4, so the result is 2032. That is about twice 1000 for a coefficient of 16384,
    // passed in shifted right by 2; decode halves its sums for this reason.
    int wanexp = anexp + ((srn >> 6) & 15) - 13;
    int wanmant = (anmant * (srn & 63) + 48) >> 4;
    int retval = wanexp >= 0 ? (wanmant << wanexp) & 0x7FFF : wanmant >> -wanexp;
    return (an ^ srn) < 0 ? -retval : retval;
}

// The 6-bit-mantissa form of a magnitude below 32768.
int float_form(int magnitude)
{
    // 1000 has 10 bits, so it becomes 10 * 64 + 62 = 702. Zero would get no mantissa here, so
    // g72x_update stores 0x20 for it instead.
    int exponent = g72x_segment(magnitude);
    return (exponent << 6) + ((magnitude << 6) >> exponent);
}

int step_size(const g72x_state &state)
{
    if (state.ap >= 256)
        return state.yu;
    // yl has six more fraction bits than yu, and ap / 4 is the share of yu in 64ths: yu 1184, yl
    // 34816 and ap 128 give 544 + 640 * 32 / 64 = 864.
    int y = state.yl >> 6;
    int dif = state.yu - y;
    int al = state.ap >> 2;
    if (dif > 0)
        y += (dif * al) >> 6;
    else if (dif < 0)
        y += (dif * al + 63) >> 6;
    return y;
}

// The quantized difference in sign-magnitude form: negative values are the
// magnitude minus 32768.
int reconstruct(bool negative, int dqln, int y)
{
    int dql = dqln + (y >> 2);
    if (dql < 0)
        return negative ? -32768 : 0;
    // The sum is a base-2 logarithm with seven fraction bits: dqln 425 and y 544 make 561,
    // exponent 4 and mantissa 177, hence 22. The largest sum, 566 + 1280, has exponent 14, so the
    // shift below never turns negative.
    int dex = (dql >> 7) & 15;
    int dqt = 128 + (dql & 127);
    int dq = (dqt << 7) >> (14 - dex);
    return negative ? dq - 32768 : dq;
}

// Adapts the state after one code. The order matters: the coefficients compare signs with the
// earlier entries of `pk` and `dq` before the delay lines move, and the transition detector reads
// `td` before the tone detector replaces it.
void g72x_update(int width, int y, int wi, int fi, int dq, int sr, int dqsez, g72x_state &state)
{
    int pk0 = dqsez < 0 ? 1 : 0;
    int mag = dq & 0x7FFF;

    // Transition detector.
    int ylint = state.yl >> 15;
    int ylfrac = (state.yl >> 10) & 31;
    int thr1 = (32 + ylfrac) << ylint;
    int thr2 = ylint > 9 ? 31 << 10 : thr1;
    // Three quarters of the threshold: yl 34816 gives (32 + 2) << 1 = 68, so the magnitude must
    // exceed 51.
    int dqthr = (thr2 + (thr2 >> 1)) >> 1;
    bool tr = state.td == 1 && mag > dqthr;

    // Quantizer scale factors.
    int yu = std::clamp(y + ((wi - y) >> 5), 544, 5120);
    state.yu = static_cast<int16_t>(yu);
    // Moves yl by 1/64 of its distance from 64 * yu, its resting point.
    state.yl += yu + ((-state.yl) >> 6);

    // Predictor coefficients.
    int a2p = 0;
    if (tr) {
        std::fill(std::begin(state.a), std::end(state.a), 0);
        std::fill(std::begin(state.b), std::end(state.b), 0);
    } else {
        int pks1 = pk0 ^ state.pk[0];
        a2p = state.a[1] - (state.a[1] >> 7);
        if (dqsez != 0) {
            int fa1 = pks1 ? state.a[0] : -state.a[0];
            if (fa1 < -8191)
                a2p -= 256;
            else if (fa1 > 8191)
                a2p += 255;
            else
                a2p += fa1 >> 5;
            if (pk0 ^ state.pk[1]) {
                // Testing before the step gives the same result as stepping by 128 and then
                // limiting to 12288 either way: -12160 - 128 is exactly -12288.
                if (a2p <= -12160)
                    a2p = -12288;
                else if (a2p >= 12416)
                    a2p = 12288;
                else
                    a2p -= 128;
            } else {
                if (a2p <= -12416)
                    a2p = -12288;
                else if (a2p >= 12160)
                    a2p = 12288;
                else
                    a2p += 128;
            }
        }
        state.a[1] = static_cast<int16_t>(a2p);

        int a1 = state.a[0] - (state.a[0] >> 8);
        if (dqsez != 0)
            a1 += pks1 == 0 ? 192 : -192;
        // The limit needs the new a2p. That is at most 12288, so the limit is at least 3072 and
        // the clamp's bounds stay in order.
        int a1ul = 15360 - a2p;
        state.a[0] = static_cast<int16_t>(std::clamp(a1, -a1ul, a1ul));

        // The 5-bit coding leaks its zero predictor more slowly.
        int leak = width == 5 ? 9 : 8;
        for (int k = 0; k < 6; ++k) {
            // A coefficient rises when this difference has the sign of the one k + 1 codes back
            // and falls otherwise; a zero difference only leaks it.
            int bk = state.b[k] - (state.b[k] >> leak);
            if (mag != 0)
                bk += (dq ^ state.dq[k]) >= 0 ? 128 : -128;
            state.b[k] = static_cast<int16_t>(bk);
        }
    }

    // Delay lines of the quantized difference and the reconstructed signal.
    std::copy_backward(state.dq, state.dq + 5, state.dq + 6);
    // Zero keeps its sign, as 0xFC20 is 0x20 - 0x400, for the sign comparisons of later codes.
    if (mag == 0)
        state.dq[0] = static_cast<int16_t>(dq >= 0 ? 0x20 : 0xFC20);
    else
        state.dq[0] = static_cast<int16_t>(float_form(mag) - (dq < 0 ? 0x400 : 0));

    state.sr[1] = state.sr[0];
    if (sr == 0)
        state.sr[0] = 0x20;
    else if (sr > 0)
        state.sr[0] = static_cast<int16_t>(float_form(sr));
    else if (sr > -32768)
        state.sr[0] = static_cast<int16_t>(float_form(-sr) - 0x400);
    else
        state.sr[0] = static_cast<int16_t>(0xFC20);

    state.pk[1] = state.pk[0];
    state.pk[0] = static_cast<int16_t>(pk0);

    // Tone detector.
    state.td = !tr && a2p < -11776 ? 1 : 0;

    // Speed control.
    state.dms = static_cast<int16_t>(state.dms + ((fi - state.dms) >> 5));
    // dml holds fi at four times its scale and averages more slowly than dms. The test below
    // shifts dms by 2 to match, and raises ap when the two differ by an eighth or more.
    state.dml = static_cast<int16_t>(state.dml + (((fi << 2) - state.dml) >> 7));
    if (tr)
        state.ap = 256;
    else if (y < 1536 || state.td == 1 || std::abs((state.dms << 2) - state.dml) >= (state.dml >> 3))
        state.ap = static_cast<int16_t>(state.ap + ((512 - state.ap) >> 4));
    else
        state.ap = static_cast<int16_t>(state.ap + ((-state.ap) >> 4));
}

// Predicts from the state the earlier codes left, adds this code's difference and only then lets
// g72x_update adapt the state.
int16_t decode(int code, g72x_state &state, const Coding &coding)
{
    int i = code & ((1 << coding.width) - 1);
    bool negative = i & (1 << (coding.width - 1));

    int sezi = 0;
    for (int k = 0; k < 6; ++k)
        sezi += g72x_float_mult(state.b[k] >> 2, state.dq[k]);
    int sez = sezi >> 1;
    int sei = sezi + g72x_float_mult(state.a[1] >> 2, state.sr[1]) + g72x_float_mult(state.a[0] >> 2, state.sr[0]);
    int se = sei >> 1;  // the estimated signal

    int y = step_size(state);
    int dq = reconstruct(negative, coding.dqln[i], y);
    auto sr = static_cast<int16_t>(dq < 0 ? se - (dq & 0x3FFF) : se + dq);
    int dqsez = sr - se + sez;

    g72x_update(coding.width, y, coding.wi[i], coding.fi[i], dq, sr, dqsez, state);
    return static_cast<int16_t>(sr * 4);
}

}  // namespace

void g72x_init_state(g72x_state *state)
{
    *state = g72x_state{};
    // 64 times yu, so both scale factors start in agreement at 544.
    state->yl = 34816;
    state->yu = 544;
    // 32 is the stored form of zero: exponent 0, mantissa 32.
    std::fill(std::begin(state->dq), std::end(state->dq), 32);
    std::fill(std::begin(state->sr), std::end(state->sr), 32);
}

int16_t g72x_decode_g721(int code, g72x_state *state) { return decode(code, *state, kG721); }
int16_t g72x_decode_g723_16(int code, g72x_state *state) { return decode(code, *state, kG723_16); }
int16_t g72x_decode_g723_24(int code, g72x_state *state) { return decode(code, *state, kG723_24); }
int16_t g72x_decode_g723_40(int code, g72x_state *state) { return decode(code, *state, kG723_40); }
