// `zbplay -s S` on an AAC file writes exactly what the whole decode holds
// from S x rate on.
#include <gtest/gtest.h>

#include "support/audio.h"
#include "support/run.h"
#include "support/test_paths.h"

namespace {

using zb::test::run;

// Fault: a seek started at the frame before the one holding the target, up
// to 1024 frames early (-s 5 at 48 kHz began at frame 239616).
TEST(ZbplayAacSeek, OutputEqualsTheWholeDecodeFromTheTarget)
{
    constexpr uint32_t kRate = 48000;
    std::string dir = zb::test::scratch_dir();
    std::string m4a = dir + "/seek.m4a";
    // Two tones that share no short period, so a shifted start cannot match;
    // noise substitution off, as its noise differs with where decoding
    // started.
    zb::test::RunResult made = run({"/usr/bin/ffmpeg",
                                    "-v",
                                    "error",
                                    "-y",
                                    "-f",
                                    "lavfi",
                                    "-i",
                                    "sine=frequency=431:duration=7.5",
                                    "-f",
                                    "lavfi",
                                    "-i",
                                    "sine=frequency=647:duration=7.5",
                                    "-filter_complex",
                                    "amerge=inputs=2",
                                    "-c:a",
                                    "aac",
                                    "-aac_pns",
                                    "0",
                                    "-ar",
                                    std::to_string(kRate),
                                    m4a});
    ASSERT_EQ(made.exit_code, 0) << made.out;
    auto play = [&](const std::vector<std::string> &options, zb::test::Wav &wav) {
        std::vector<std::string> arguments = {zb::test::zbplay(), "--plugins", zb::test::plugin_dir(), m4a, "-o",
                                              dir + "/out.wav"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        zb::test::RunResult result = run(arguments);
        ASSERT_EQ(result.exit_code, 0) << result.out;
        ASSERT_TRUE(zb::test::read_wav(dir + "/out.wav", wav));
    };

    zb::test::Wav whole;
    ASSERT_NO_FATAL_FAILURE(play({}, whole));
    ASSERT_EQ(whole.rate, kRate);
    for (uint32_t seconds : {1u, 5u, 7u}) {
        SCOPED_TRACE(std::to_string(seconds) + " s");
        zb::test::Wav from;
        ASSERT_NO_FATAL_FAILURE(play({"-s", std::to_string(seconds)}, from));
        size_t target = size_t{seconds} * kRate * whole.channels;
        ASSERT_LT(target, whole.samples.size());
        std::vector<int16_t> rest(whole.samples.begin() + static_cast<ptrdiff_t>(target), whole.samples.end());
        EXPECT_EQ(from.samples.size(), rest.size());
        EXPECT_TRUE(from.samples == rest);
    }
}

}  // namespace
