// WMA files that Debian's ffmpeg encodes at test set-up from a tone the test
// makes, for the WMA tests.
#ifndef TESTS_WMA_WMA_FIXTURE_H
#define TESTS_WMA_WMA_FIXTURE_H

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/fixture.h"
#include "fixtures/sample_encoders.h"
#include "fixtures/tool_encoded.h"
#include "fixtures/wave_file.h"
#include "support/test_paths.h"

namespace zb::test {

// The left (or only) channel's tone and the right channel's: a channel
// copied from the other cannot pass for it, and together they repeat only
// once a second.
constexpr double kWmaToneHz[2] = {1000.0, 1499.0};
constexpr uint32_t kWmaSeconds = 3;

// The source: each channel's tone at half scale; a mono source carries the
// second tone too, 12 dB down, so that its delay through the codec has one
// answer.
inline std::vector<int16_t> wma_source(uint32_t rate, uint32_t channels)
{
    uint32_t frames = rate * kWmaSeconds;
    std::vector<int16_t> left = fixtures::sine(kWmaToneHz[0], rate, frames, channels == 1 ? 0.4 : 0.5);
    std::vector<int16_t> right = fixtures::sine(kWmaToneHz[1], rate, frames, channels == 1 ? 0.1 : 0.5);
    if (channels == 2)
        return fixtures::interleave(left, right);
    for (uint32_t i = 0; i < frames; ++i)
        left[i] = static_cast<int16_t>(left[i] + right[i]);
    return left;
}

// The source encoded by ffmpeg with `options` between input and output;
// returns the file's path ("" when ffmpeg fails).
inline std::string wma_file(uint32_t rate, uint32_t channels, const std::vector<std::string> &options,
                            const std::string &name = "tone.wma")
{
    std::vector<std::string> command = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", "{in}"};
    command.insert(command.end(), options.begin(), options.end());
    command.push_back("{out}");
    fixtures::Bytes bytes =
        fixtures::encode_with_tool(fixtures::wave_pcm16(wma_source(rate, channels), channels, rate), command, ".wma");
    if (bytes.empty())
        return "";
    std::string path = scratch_dir() + "/" + name;
    return fixtures::write_file(path, bytes) ? path : "";
}

}  // namespace zb::test

#endif
