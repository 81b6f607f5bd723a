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

constexpr double kWmaToneHz = 1000.0;
constexpr uint32_t kWmaSeconds = 3;

// The source: a 1 kHz tone at half scale in every channel.
inline std::vector<int16_t> wma_source(uint32_t rate, uint32_t channels)
{
    std::vector<int16_t> tone = fixtures::sine(kWmaToneHz, rate, rate * kWmaSeconds, 0.5);
    return channels == 2 ? fixtures::interleave(tone, tone) : tone;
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
