// Every channel a plug-in delivers reaches the WAV, in WAVE's speaker order:
// a 6-channel FLAC sample for sample, a 5.1 AAC file (whose decoder delivers
// the centre first and the LFE last) with each tone on its speaker.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "support/audio.h"
#include "support/run.h"
#include "support/test_paths.h"

namespace {

using zb::test::run;

constexpr uint32_t kRate = 44100;
constexpr uint32_t kChannels = 6;
constexpr uint32_t k51Mask = 0x3F;  // FL FR FC LFE BL BR
// One tone per WAVE channel; the LFE's is low, as an encoder keeps only
// the lowest band there.
constexpr double kTones[kChannels] = {300, 500, 700, 60, 1100, 1300};

zb::test::RunResult play(const std::string &input, const std::string &output)
{
    return run({zb::test::zbplay(), "--plugins", zb::test::plugin_dir(), input, "-o", output});
}

TEST(ZbplayChannels, SixChannelFlacKeepsEverySample)
{
    std::string dir = zb::test::scratch_dir();
    std::vector<int16_t> source(kRate * kChannels);
    for (size_t frame = 0; frame < kRate; ++frame)
        for (uint32_t c = 0; c < kChannels; ++c)
            source[frame * kChannels + c] =
                static_cast<int16_t>(8000 * std::sin(2 * M_PI * kTones[c] * static_cast<double>(frame) / kRate));
    std::string raw = dir + "/six.raw", flac = dir + "/six.flac";
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char *>(source.data()), static_cast<std::streamsize>(source.size() * 2));
    zb::test::RunResult made = run({"/usr/bin/flac", "-s", "--force-raw-format", "--endian=little", "--sign=signed",
                                    "--channels=6", "--bps=16", "--sample-rate=44100", "-o", flac, raw});
    ASSERT_EQ(made.exit_code, 0) << made.out;

    zb::test::RunResult result = play(flac, dir + "/six.wav");
    ASSERT_EQ(result.exit_code, 0) << result.out;
    EXPECT_NE(result.out.find("channels:  6\n"), std::string::npos) << result.out;
    zb::test::Wav wav;
    ASSERT_TRUE(zb::test::read_wav(dir + "/six.wav", wav));
    EXPECT_EQ(wav.channels, kChannels);
    EXPECT_EQ(wav.channel_mask, k51Mask);
    EXPECT_TRUE(wav.samples == source);
}

TEST(ZbplayChannels, AacFiveOneComesOutInWaveOrder)
{
    std::string dir = zb::test::scratch_dir();
    std::string m4a = dir + "/surround.m4a";
    std::vector<std::string> make = {"/usr/bin/ffmpeg", "-v", "error", "-y"};
    for (double hz : kTones)
        for (const std::string &argument : {std::string("-f"), std::string("lavfi"), std::string("-i"),
                                            "sine=frequency=" + std::to_string(static_cast<int>(hz)) + ":duration=2"})
            make.push_back(argument);
    for (const char *argument : {"-filter_complex", "amerge=inputs=6,aformat=channel_layouts=5.1", "-c:a", "aac",
                                 "-b:a", "384k", "-ar", "44100"})
        make.push_back(argument);
    make.push_back(m4a);
    zb::test::RunResult made = run(make);
    ASSERT_EQ(made.exit_code, 0) << made.out;

    zb::test::RunResult result = play(m4a, dir + "/surround.wav");
    ASSERT_EQ(result.exit_code, 0) << result.out;
    zb::test::Wav wav;
    ASSERT_TRUE(zb::test::read_wav(dir + "/surround.wav", wav));
    ASSERT_EQ(wav.channels, kChannels);
    EXPECT_EQ(wav.channel_mask, k51Mask);
    for (uint32_t c = 0; c < kChannels; ++c)
        EXPECT_NEAR(zb::test::dominant_frequency(zb::test::channel(wav.samples, kChannels, c), wav.rate), kTones[c],
                    kTones[c] * 0.02)
            << "WAVE channel " << c;
}

}  // namespace
