// Measures of decoded RealAudio sound against the tone that was encoded.
#ifndef TESTS_RA_RA_SOUND_H
#define TESTS_RA_RA_SOUND_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "support/audio.h"

namespace zb::test {

// ffmpeg's sine source: level 1/8 of full scale.
inline std::vector<double> source_tone(double hz, uint32_t rate, size_t frames)
{
    std::vector<double> tone(frames);
    for (size_t i = 0; i < frames; ++i)
        tone[i] = 32768.0 / 8 * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate);
    return tone;
}

// The signal-to-noise ratio of `decoded` against the tone, at the codec's
// delay (found within `max_delay` samples) and at the level that fits best,
// leaving out the codec's first `settle` samples. A lossy codec keeps the
// waveform; the level is the encoder's and is checked on its own.
inline double tone_snr_db(const std::vector<double> &decoded, double hz, uint32_t rate, size_t max_delay, size_t settle)
{
    constexpr size_t kWindow = 4096;
    if (decoded.size() < settle + max_delay + kWindow)
        return -1000;
    std::vector<double> tone = source_tone(hz, rate, decoded.size());
    size_t delay = 0;
    double best = -1e300;
    for (size_t d = 0; d < max_delay; ++d) {
        double score = 0;
        for (size_t i = settle; i < settle + kWindow; ++i)
            score += decoded[i + d] * tone[i];
        if (score > best) {
            best = score;
            delay = d;
        }
    }
    double cross = 0, power = 0;
    for (size_t i = settle; i + delay < decoded.size(); ++i) {
        cross += decoded[i + delay] * tone[i];
        power += tone[i] * tone[i];
    }
    double gain = cross / power, signal = 0, noise = 0;
    for (size_t i = settle; i + delay < decoded.size(); ++i) {
        double fitted = gain * tone[i];
        signal += fitted * fitted;
        noise += (decoded[i + delay] - fitted) * (decoded[i + delay] - fitted);
    }
    return noise > 0 ? 10 * std::log10(signal / noise) : 200;
}

}  // namespace zb::test

#endif
