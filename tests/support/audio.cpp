/*
 * Reads a WAVE file into samples and measures samples by level, frequency and noise, so that tests
 * can compare decoded sound with a known source. read_wav fills a Wav, channel picks one channel
 * out of its interleaved samples as doubles, and rms, dominant_frequency and snr_db work on such a
 * signal. expect_channel_tones joins the steps and reports through gtest. Levels stay on the
 * 16-bit integer scale, and no state is kept between calls.
 */
#include "support/audio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <fstream>

#include "fixtures/fixture.h"

namespace zb::test {
namespace {

// The top byte is widened before the shift, because a value of 0x80 or more shifted by 24 would
// not fit an int.
uint32_t u32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }
uint16_t u16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Transforms in place. The length must be a power of two, which dominant_frequency sees to.
void fft(std::vector<std::complex<double>> &a)
{
    size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        // j is i with its bits reversed: of 8 values, 1 trades places with 4. Swapping only when i
        // is smaller moves each pair once rather than back again.
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t length = 2; length <= n; length <<= 1) {
        double angle = -2 * M_PI / static_cast<double>(length);
        std::complex<double> step(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += length) {
            std::complex<double> w(1);
            for (size_t k = 0; k < length / 2; ++k) {
                std::complex<double> u = a[i + k], v = a[i + k + length / 2] * w;
                a[i + k] = u + v;
                a[i + k + length / 2] = u - v;
                w *= step;
            }
        }
    }
}

}  // namespace

bool read_wav(const std::string &path, Wav &wav)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    if (bytes.size() < 12 || std::string(bytes.begin(), bytes.begin() + 4) != "RIFF" ||
        std::string(bytes.begin() + 8, bytes.begin() + 12) != "WAVE")
        return false;
    size_t at = 12;
    bool have_format = false;
    while (at + 8 <= bytes.size()) {
        std::string id(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at) + 4);
        size_t size = u32(&bytes[at + 4]);
        at += 8;
        // A chunk that claims more than the file holds is cut to what is there, so the reads below
        // stay inside the buffer.
        if (size > bytes.size() - at)
            size = bytes.size() - at;
        if (id == "fmt " && size >= 16) {
            uint16_t format = u16(&bytes[at]);
            bool extensible = format == 0xFFFE && size >= 40 && u16(&bytes[at + 24]) == 1;  // PCM sub-format
            if ((format != 1 && !extensible) || u16(&bytes[at + 14]) != 16)
                return false;
            wav.channel_mask = extensible ? u32(&bytes[at + 20]) : 0;
            wav.channels = u16(&bytes[at + 2]);
            wav.rate = u32(&bytes[at + 4]);
            have_format = true;
        } else if (id == "data" && have_format) {
            wav.samples.resize(size / 2);
            for (size_t i = 0; i < wav.samples.size(); ++i)
                wav.samples[i] = static_cast<int16_t>(u16(&bytes[at + 2 * i]));
            return true;
        }
        // Chunks start at even offsets, so one of odd size is followed by a padding byte.
        at += size + (size & 1);
    }
    return false;
}

std::vector<double> channel(const std::vector<int16_t> &interleaved, uint32_t channels, uint32_t which)
{
    std::vector<double> out;
    for (size_t i = which; i < interleaved.size(); i += channels)
        out.push_back(interleaved[i]);
    return out;
}

double dominant_frequency(const std::vector<double> &signal, double rate)
{
    size_t n = 1;
    // Takes the largest power of two that fits, at most 2^20: of 24000 samples the first 16384 are
    // used.
    while (n * 2 <= signal.size() && n < (1u << 20))
        n *= 2;
    if (n < 16)
        return 0;
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < n; ++i) {
        // A Hann window fades both ends to zero, so a tone that does not fill whole periods
        // spreads less into other bins.
        double window = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(n - 1));
        a[i] = signal[i] * window;
    }
    fft(a);
    // Starting at bin 1 keeps a constant offset from winning and leaves a neighbour on both sides
    // of the peak.
    size_t best = 1;
    for (size_t k = 1; k < n / 2; ++k)
        if (std::abs(a[k]) > std::abs(a[best]))
            best = k;
    // Parabolic interpolation on the log magnitudes around the peak.
    double left = std::log(std::abs(a[best - 1]) + 1e-12), mid = std::log(std::abs(a[best]) + 1e-12),
           right = std::log(std::abs(a[best + 1]) + 1e-12);
    // For pure silence this is 0 / 0, and the resulting NaN fails any EXPECT_NEAR.
    double offset = 0.5 * (left - right) / (left - 2 * mid + right);
    return (static_cast<double>(best) + offset) * rate / static_cast<double>(n);
}

void expect_channel_tones(const std::vector<int16_t> &samples, uint32_t channels, uint32_t rate, double hz,
                          double tolerance)
{
    for (uint32_t c = 0; c < channels; ++c) {
        double tone = fixtures::channel_tone_hz(hz, c);
        EXPECT_NEAR(dominant_frequency(channel(samples, channels, c), rate), tone, tone * tolerance)
            << "channel " << c << " of " << channels << " carries another channel's tone, or none";
    }
}

double rms(const std::vector<double> &signal)
{
    double sum = 0;
    for (double v : signal)
        sum += v * v;
    return signal.empty() ? 0 : std::sqrt(sum / static_cast<double>(signal.size()));
}

double snr_db(const std::vector<double> &source, const std::vector<double> &decoded)
{
    size_t count = std::min(source.size(), decoded.size());
    double signal = 0;
    double noise = 0;
    for (size_t i = 0; i < count; ++i) {
        signal += source[i] * source[i];
        noise += (source[i] - decoded[i]) * (source[i] - decoded[i]);
    }
    return noise == 0 ? 200 : 10 * std::log10(signal / noise);
}

}  // namespace zb::test
