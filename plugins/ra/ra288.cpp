/*
 * Turns 38-byte frames into 160 samples each by running scaled excitation shapes through a
 * recursive synthesis filter. Unpacking yields 32 codes per frame, and each code drives one
 * 5-sample subframe whose gain is predicted from the log-gains of earlier subframes. Once per
 * eight subframes both predictors are refitted to the decoder's own recent output and gains, so no
 * coefficients are read from the frame. Because filter memory, histories and correlations carry
 * over between calls, frames must be decoded in stream order, after any deinterleaving.
 */
#include "ra288.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ra288_tables.h"

namespace zb::ra {
namespace {

constexpr int kSubframes = 32;
constexpr int kSubframeSamples = 5;
constexpr int kPhases = 8;
constexpr int kAdaptPhase = 3;
constexpr double kLogGainToExponent = 0.11512925464970229;  // ln(10) / 20
// The final scaling by 8 turns this limit into 32760, which still fits int16_t.
constexpr float kMaxOutput = 4095.0f;

// Excitation gain by 3-bit index: 0.515625 x 1.75^k, then the same negated.
constexpr float kAmplitudes[8] = {0.515625f,  0.90234375f,  1.5791015625f,  2.763427734375f,
                                  -0.515625f, -0.90234375f, -1.5791015625f, -2.763427734375f};

// Bandwidth expansion of the synthesis predictor.
constexpr float kSynthExpansion[36] = {
    0.98828125f, 0.9766998f,  0.9652541f,  0.95394254f, 0.9427635f,  0.9317155f, 0.92079693f, 0.91000634f, 0.8993422f,
    0.888803f,   0.87838733f, 0.8680937f,  0.85792077f, 0.847867f,   0.8379311f, 0.8281116f,  0.8184072f,  0.8088165f,
    0.79933816f, 0.78997093f, 0.78071344f, 0.7715644f,  0.76252264f, 0.7535868f, 0.74475574f, 0.73602813f, 0.7274028f,
    0.71887857f, 0.7104542f,  0.7021286f,  0.6939005f,  0.6857689f,  0.6777325f, 0.6697903f,  0.66194123f, 0.6541841f};

// Analysis window of the gain predictor.
constexpr float kGainWindow[38] = {
    0.5057f,     0.5242f,     0.5434f,     0.5633f,     0.58395386f, 0.6053467f, 0.62750244f, 0.6504822f,
    0.6743164f,  0.6990051f,  0.72457886f, 0.75112915f, 0.7786255f,  0.8071289f, 0.8366699f,  0.8673096f,
    0.89907837f, 0.93200684f, 0.9614868f,  0.98275757f, 0.995636f,   1.0f,       0.9958191f,  0.9831543f,
    0.96206665f, 0.9327698f,  0.8955078f,  0.85058594f, 0.7984009f,  0.7393799f, 0.67407227f, 0.6029968f,
    0.5267639f,  0.4460144f,  0.3614807f,  0.27383423f, 0.18386841f, 0.09234619f};

// Bandwidth expansion of the gain predictor.
constexpr float kGainExpansion[10] = {0.90625f,   0.82128906f, 0.74432373f, 0.6744995f,  0.6112671f,
                                      0.5539551f, 0.50201416f, 0.45495605f, 0.41229248f, 0.37365723f};

// Windowed autocorrelation of order n over m new samples x, with a recursive
// part (decaying by 0.5625 per update) and a non-recursive tail of p samples.
void windowed_analysis(int n, int m, int p, const float *x, float *buf, float *corr, const float *window, float *r)
{
    // The callers use 36 + 40 + 35 = 111 and 10 + 8 + 20 = 38; the array w below holds no more
    // than 111.
    const int size = n + m + p;
    memmove(buf, buf + m, (n + p) * sizeof(float));
    memcpy(buf + n + p, x, m * sizeof(float));
    float w[111];
    for (int i = 0; i < size; ++i)
        w[i] = window[i] * buf[i];
    // The n oldest samples serve just as lagged partners, so index n + t - d stays at 0 or above
    // even for d = n.
    for (int d = 0; d <= n; ++d) {
        double recursive = 0, tail = 0;
        for (int t = 0; t < m; ++t)
            recursive += double{w[n + t - d]} * w[n + t];
        for (int t = 0; t < p; ++t)
            tail += double{w[n + m + t - d]} * w[n + m + t];
        // The tail is left out of the stored sum: its samples move into the recursive range on
        // later updates and would otherwise be counted twice.
        corr[d] = corr[d] * 0.5625f + static_cast<float>(recursive);
        r[d] = corr[d] + static_cast<float>(tail);
    }
    // Raising the zero-lag term by 1/256 steadies the recursion when the signal is almost
    // perfectly predictable.
    r[0] *= 1.00390625f;
}

// Predictor coefficients a[0..n-1] from autocorrelations r[0..n]; false for
// an ill-conditioned set, whose coefficients are then not used.
bool levinson(const float *r, float *a, int n)
{
    if (r[n] == 0 || r[0] <= 0)
        return false;
    double energy = r[0];
    for (int i = 1; i <= n; ++i) {
        double f = r[i];
        for (int y = 1; y < i; ++y)
            f += double{r[i - y]} * a[y - 1];
        double k = -f / energy;
        a[i - 1] = static_cast<float>(k);
        // Coefficients are updated in mirrored pairs, both read before either is written. For i =
        // 2 the pair is a[0] with itself, and both writes store the same value.
        for (int y = 0; y < i / 2; ++y) {
            float u = a[y], v = a[i - 2 - y];
            a[y] = static_cast<float>(u + v * k);
            a[i - 2 - y] = static_cast<float>(v + u * k);
        }
        energy += f * k;
        // An energy of exactly 0 passes here; a later division by it gives an infinity or NaN,
        // which the final check rejects.
        if (energy < 0)
            return false;
    }
    // Coefficients beyond the float range would poison the filter for good.
    return std::all_of(a, a + n, [](float c) { return std::isfinite(c); });
}

}  // namespace

void Ra288Decoder::deinterleave(const uint8_t *source, uint8_t *destination, uint32_t length)
{
    uint32_t frames = length / kFrameBytes;
    for (uint32_t i = 0; i < frames; ++i) {
        // With 72 frames, frame 1 goes to place 12 and frame 6 to 72 mod 71 = 1. Testing for the
        // last frame first also avoids a modulo by zero when there is a single frame.
        uint32_t place = (i + 1 == frames) ? i : static_cast<uint32_t>(uint64_t{12} * i % (frames - 1));
        memcpy(destination + place * kFrameBytes, source + i * kFrameBytes, kFrameBytes);
    }
}

void Ra288Decoder::unpack(const uint8_t *frame, uint32_t *codes)
{
    uint32_t position = 0;
    for (int k = 0; k < kSubframes; ++k) {
        // Sixteen pairs of 9 + 10 bits make 304 bits, exactly the 38 bytes of a frame.
        uint32_t width = (k & 1) ? 10 : 9;
        uint32_t value = 0;
        for (uint32_t b = 0; b < width; ++b, ++position)
            value |= uint32_t{(frame[position >> 3] >> (position & 7)) & 1u} << b;
        codes[k] = value;
    }
}

// Adds two responses of the same filter: what its memory yields with no input, and what the new
// excitation yields from an empty memory.
void Ra288Decoder::decode_subframe(int phase, uint32_t gain_index, uint32_t shape_index, int16_t *output)
{
    // Prediction of the 5 samples from the filter memory.
    memmove(s_.synth_mem + kSubframeSamples, s_.synth_mem, kSynthOrder * sizeof(float));
    // Runs from oldest to newest, since each prediction reads the ones just made: x = 4 uses
    // entries 5 to 40, x = 3 uses 4 to 39.
    for (int x = 4; x >= 0; --x) {
        double sum = 0;
        for (int y = 0; y < kSynthOrder; ++y)
            sum += double{s_.synth_mem[x + 1 + y]} * s_.synth_coefs[y];
        s_.synth_mem[x] = static_cast<float>(-sum);
    }

    // Log-gains are stored in decibels less 32, so an all-zero history predicts 32 dB, a factor of
    // about 39.8. The clamp keeps the factor between 1 and 1000 before the amplitude is applied.
    double log_gain = 32;
    for (int i = 0; i < kGainOrder; ++i)
        log_gain -= double{s_.gain_coefs[i]} * s_.log_gains[i];
    log_gain = std::clamp(log_gain, 0.0, 60.0);
    float gain = static_cast<float>(std::exp(log_gain * kLogGainToExponent) * kAmplitudes[gain_index]);

    float e[kSubframeSamples];
    double power = 0;
    for (int j = 0; j < kSubframeSamples; ++j) {
        e[j] = kShapeCodebook[shape_index][j] * gain;
        power += double{e[j]} * e[j];
    }
    // The floor of 1 keeps the logarithm finite for a silent shape and the stored log-gain at -32
    // or above. The power must be taken before the loop below filters e in place.
    power = std::max(power / kSubframeSamples, 1.0);
    memmove(s_.log_gains + 1, s_.log_gains, (kGainOrder - 1) * sizeof(float));
    s_.log_gains[0] = s_.gain_history[phase] = static_cast<float>(10 * std::log10(power) - 32);

    // By the time sample j is computed, e[0] to e[j - 1] already hold filtered values, as the
    // recursion needs.
    for (int j = 1; j < kSubframeSamples; ++j)
        for (int y = j - 1; y >= 0; --y)
            e[j] -= s_.synth_coefs[j - y - 1] * e[y];

    int phase_pos = phase * kSubframeSamples;
    for (int j = 0; j < kSubframeSamples; ++j) {
        float v = s_.synth_mem[4 - j] + e[j];
        // A prediction that overflowed the float range says nothing: silence.
        v = std::isnan(v) ? 0.0f : std::clamp(v, -kMaxOutput, kMaxOutput);
        // The limited value also replaces the prediction in the filter memory, so later subframes
        // build on what was delivered.
        s_.output[phase_pos + j] = s_.synth_mem[4 - j] = v;
        output[j] = static_cast<int16_t>(v * 8);
    }
}

// Refits both predictors from the two rings, whose newest entries belong to the given phase.
void Ra288Decoder::adapt(int phase)
{
    int phase_pos = phase * kSubframeSamples;
    float x[40];
    float r[kSynthOrder + 1];
    // Unrolls the ring oldest first: at phase 3 it starts at position 20 and ends at 19, the
    // sample just written.
    for (int i = 0; i < 40; ++i)
        x[i] = s_.output[(phase_pos + kSubframeSamples + i) % 40];
    windowed_analysis(kSynthOrder, 40, 35, x, s_.synth_window_buf, s_.synth_corr, kSynthesisWindow, r);
    // When the fit fails, the coefficients in use stay as they were; this is why the fit works in
    // a separate array.
    if (levinson(r, s_.synth_pred, kSynthOrder))
        for (int i = 0; i < kSynthOrder; ++i)
            s_.synth_coefs[i] = s_.synth_pred[i] * kSynthExpansion[i];

    for (int i = 0; i < kPhases; ++i)
        x[i] = s_.gain_history[(phase + 1 + i) % kPhases];
    windowed_analysis(kGainOrder, kPhases, 20, x, s_.gain_window_buf, s_.gain_corr, kGainWindow, r);
    if (levinson(r, s_.gain_pred, kGainOrder))
        for (int i = 0; i < kGainOrder; ++i)
            s_.gain_coefs[i] = s_.gain_pred[i] * kGainExpansion[i];
}

void Ra288Decoder::decode(const uint8_t *frame, int16_t *output)
{
    uint32_t codes[kSubframes];
    unpack(frame, codes);
    for (int k = 0; k < kSubframes; ++k) {
        int phase = k % kPhases;
        // The low 3 bits pick the gain and the rest the shape, so 9-bit codes reach shapes 0 to 63
        // and 10-bit codes all 128.
        decode_subframe(phase, codes[k] & 7, codes[k] >> 3, output + k * kSubframeSamples);
        // Runs after subframes 3, 11, 19 and 27, so new coefficients take effect from the
        // following subframe.
        if (phase == kAdaptPhase)
            adapt(phase);
    }
}

}  // namespace zb::ra
