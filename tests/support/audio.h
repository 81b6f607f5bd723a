// Reading what zbplay wrote and measuring it.
#ifndef TESTS_SUPPORT_AUDIO_H
#define TESTS_SUPPORT_AUDIO_H

#include <cstdint>
#include <string>
#include <vector>

namespace zb::test {

struct Wav {
    uint32_t rate = 0;
    uint32_t channels = 0;
    uint32_t channel_mask = 0;     // of an extensible header
    std::vector<int16_t> samples;  // interleaved
    size_t frames() const { return channels ? samples.size() / channels : 0; }
};

// Reads a 16-bit PCM WAVE file (plain or extensible); false when it is not
// one.
bool read_wav(const std::string &path, Wav &wav);

// One channel of interleaved samples.
std::vector<double> channel(const std::vector<int16_t> &interleaved, uint32_t channels, uint32_t which);

// The strongest frequency of `signal` in Hz, refined between FFT bins.
double dominant_frequency(const std::vector<double> &signal, double rate);

// Checks that each channel of interleaved `samples` carries its own tone,
// fixtures::channel_tone_hz(hz, channel), within `tolerance` (of the tone);
// a failure names the channel.
void expect_channel_tones(const std::vector<int16_t> &samples, uint32_t channels, uint32_t rate, double hz,
                          double tolerance = 0.005);

// Root mean square level.
double rms(const std::vector<double> &signal);

// Signal-to-noise of `decoded` against `source` over their common length,
// in dB (200 when they are equal).
double snr_db(const std::vector<double> &source, const std::vector<double> &decoded);

}  // namespace zb::test

#endif
