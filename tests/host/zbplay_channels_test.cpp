// Every channel a plug-in delivers reaches the WAV, in WAVE's speaker order:
// a 6-channel FLAC sample for sample, AAC files of 4 to 8 channels (whose
// decoder delivers the centre first and the LFE last, or the channels as a
// program config element places them) with each tone on its speaker.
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

// One tone per WAVE speaker, in the order of the speaker bits. The LFE's is
// low, as an encoder keeps only the lowest band there.
struct Speaker {
    uint32_t bit;
    int hz;
    const char *name;  // the encoder's
};
constexpr Speaker kSpeakers[] = {{0x1, 300, "FL"},    {0x2, 500, "FR"},    {0x4, 700, "FC"},
                                 {0x8, 60, "LFE"},    {0x10, 1100, "BL"},  {0x20, 1300, "BR"},
                                 {0x100, 1500, "BC"}, {0x200, 1700, "SL"}, {0x400, 1900, "SR"}};

// Fault: a 7.1 file came out as 7 channels of scrambled samples (the
// decoder's set-up names 7 channels, its frames carry 8). Fault: a quad
// file, whose four channels a program config element places (channel
// configuration 0), came out as centre, left, right and back centre.
TEST(ZbplayChannels, AacSurroundComesOutInWaveOrder)
{
    const struct {
        const char *layout;
        uint32_t channels;
        uint32_t mask;
    } layouts[] = {{"4.0", 4, 0x107}, {"quad", 4, 0x33}, {"5.0", 5, 0x37}, {"5.1", 6, k51Mask}, {"7.1", 8, 0x63F}};
    constexpr uint32_t kSourceFrames = 2 * kRate;
    for (const auto &l : layouts) {
        SCOPED_TRACE(l.layout);
        // Input i is the i-th speaker of the mask, as WAVE channel i is.
        std::vector<int> tones;
        std::string map;
        for (const Speaker &speaker : kSpeakers)
            if (l.mask & speaker.bit) {
                if (!map.empty())
                    map += '|';
                map += std::to_string(tones.size());
                map += ".0-";
                map += speaker.name;
                tones.push_back(speaker.hz);
            }
        ASSERT_EQ(tones.size(), l.channels);

        std::string dir = zb::test::scratch_dir();
        std::string m4a = dir + "/surround.m4a", out = dir + "/surround.wav";
        std::vector<std::string> make = {"/usr/bin/ffmpeg", "-v", "error", "-y"};
        for (int hz : tones)
            make.insert(make.end(), {"-f", "lavfi", "-i", "sine=frequency=" + std::to_string(hz) + ":duration=2"});
        // The fast coder without noise substitution keeps each tone clean.
        make.insert(make.end(),
                    {"-filter_complex",
                     "join=inputs=" + std::to_string(l.channels) + ":channel_layout=" + l.layout + ":map=" + map,
                     "-c:a", "aac", "-aac_coder", "fast", "-aac_pns", "0", "-b:a",
                     std::to_string(64 * l.channels) + "k", "-ar", std::to_string(kRate), m4a});
        zb::test::RunResult made = run(make);
        ASSERT_EQ(made.exit_code, 0) << made.out;

        zb::test::RunResult result = play(m4a, out);
        ASSERT_EQ(result.exit_code, 0) << result.out;
        EXPECT_NE(result.out.find("channels:  " + std::to_string(l.channels) + "\n"), std::string::npos) << result.out;
        zb::test::Wav wav;
        ASSERT_TRUE(zb::test::read_wav(out, wav));
        ASSERT_EQ(wav.channels, l.channels);
        EXPECT_EQ(wav.channel_mask, l.mask);
        // The encoder's 1024 frames of priming and the source, in whole
        // frames of 1024, less the decoder's first frame, which only fills
        // its overlap.
        EXPECT_EQ(wav.frames(), (kSourceFrames + 1023) / 1024 * 1024);
        for (uint32_t c = 0; c < l.channels; ++c)
            EXPECT_NEAR(zb::test::dominant_frequency(zb::test::channel(wav.samples, l.channels, c), wav.rate), tones[c],
                        tones[c] * 0.02)
                << "WAVE channel " << c;
    }
}

}  // namespace
