// ZB_YM through the player stand-in: the descriptor, the test, what open
// writes to the block, decoding to the end, seeking, and every variant played
// by zbplay.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fixtures/lh5_encoder.h"
#include "fixtures/ym_fixture.h"
#include "host/stream.h"
#include "platform/testing.h"
#include "support/audio.h"
#include "support/plugin_stream.h"
#include "support/run.h"
#include "support/test_paths.h"

namespace {

namespace fx = zb::fixtures::ym;
using zb::fixtures::Bytes;

class YmPlugin : public ::testing::Test {
protected:
    // Loading the plug-ins allocates: done before any test counts allocations.
    static void SetUpTestSuite() { plugin(); }
    void TearDown() override { zb::platform::testing::reset(); }

    static const zb::host::Plugin &plugin() { return zb::test::built_plugin("ZB_YM.zbplug"); }
    ZBPlugIFace *iface() { return plugin().iface; }

    std::string write(const std::string &name, const Bytes &bytes)
    {
        std::string path = dir_ + "/" + name;
        EXPECT_TRUE(zb::fixtures::write_file(path, bytes));
        return path;
    }

    std::string dir_ = zb::test::scratch_dir();
};

fx::Ym5Tune tone_tune(size_t frames, uint16_t period = 284)
{
    fx::Ym5Tune tune;
    tune.frames.assign(frames, fx::tone_frame(period));
    return tune;
}

// The test used to upper-case the caller's path in place.
// Fault: it read the whole path, so ".ym" or "ym." in a folder's name took
// every file inside (a text file in "The Gym. Sessions/" was refused as a
// YM file, exit 4), and a tune named "intro" played only from "songs.ym/".
TEST_F(YmPlugin, TestReadsTheFileNameAloneAndLeavesThePathAlone)
{
    const uint8_t header[4] = {};
    const struct {
        const char *path;
        uint32_t answer;
    } cases[] = {
        {"music/tune.ym", 1},
        {"MUSIC/TUNE.YM", 1},
        {"ym.tune", 1},
        {"a/Ym.x", 1},
        {"songs.ym/ym.Intro", 1},
        {"tune.wav", 0},
        {"ym", 0},
        {"yummy", 0},
        {"dir.ym/readme.txt", 0},
        {"The Gym. Sessions/notes.mp3", 0},
        {"songs.ym/intro", 0},
        {"ym.d/x/ym", 0},
    };
    for (const auto &c : cases) {
        char path[64];
        snprintf(path, sizeof path, "%s", c.path);
        EXPECT_EQ(zb::test::test_header(iface(), path, header, 4, 4), c.answer) << c.path;
        EXPECT_STREQ(path, c.path) << "the caller's path is not written";
    }
    EXPECT_EQ(iface()->TestPlayer(iface(), "tune.ym", nullptr, 0, 0), 0u);
}

TEST_F(YmPlugin, OpenDescribesTheStream)
{
    fx::Ym5Tune tune = tone_tune(545);  // 10.9 s
    tune.name = "A name";
    tune.author = "An author";
    tune.comment = "";
    zb::host::Stream stream(plugin());
    std::string error;
    ASSERT_TRUE(stream.open(write("tone.ym", fx::ym5(tune)), 1, error)) << error;
    const Zumbra &b = stream.block();
    EXPECT_EQ(b.frequency, 22050u);
    EXPECT_EQ(b.channel_count, 2u);
    EXPECT_EQ(b.interleaved, 0);
    EXPECT_EQ(b.pcm_right, b.pcm_buffer);
    EXPECT_EQ(b.bytes_per_sample, 2u);
    EXPECT_EQ(b.subsong, 1u);
    EXPECT_EQ(b.subsong_count, 0u);
    EXPECT_EQ(b.play_time_ms, 10000u) << "whole seconds";
    EXPECT_STREQ(b.title, "A name");
    EXPECT_STREQ(b.artist, "An author");
    EXPECT_STREQ(b.comment, "");
    EXPECT_STREQ(b.genre, "");
    EXPECT_EQ(stream.notify(NOTIFY_SUBSONG, 3), 1u);
    EXPECT_EQ(stream.block().subsong, 3u);
    EXPECT_EQ(stream.notify(501, 4), 0u);
    EXPECT_EQ(iface()->DoNotify(iface(), nullptr, NOTIFY_SUBSONG, 1), 0u);
}

// Texts longer than the block's fields used to be copied whole.
TEST_F(YmPlugin, TextsAreCutAt254Characters)
{
    fx::Ym5Tune tune = tone_tune(5);
    tune.name = std::string(300, 'n');
    tune.author = std::string(254, 'a');
    tune.comment = std::string(255, 'c');
    zb::host::Stream stream(plugin());
    std::string error;
    ASSERT_TRUE(stream.open(write("long.ym", fx::ym5(tune)), 1, error)) << error;
    EXPECT_EQ(std::string(stream.block().title), std::string(254, 'n'));
    EXPECT_EQ(std::string(stream.block().artist), std::string(254, 'a'));
    EXPECT_EQ(std::string(stream.block().comment), std::string(254, 'c'));
}

// A tracker tune of 4294968 one-voice frames at 1 Hz lasts 4294968 s; in
// milliseconds that used to wrap 32 bits to 704.
TEST_F(YmPlugin, PlayTimeTooLongForTheBlockIsHeldAtItsLargestValue)
{
    fx::TrackerTune tune;
    tune.player_rate = 1;
    Bytes bytes = fx::ymt(tune);
    constexpr uint32_t kFrames = 4294968;
    for (int i = 0; i < 4; ++i)
        bytes[16 + i] = static_cast<uint8_t>(kFrames >> (24 - 8 * i));
    bytes.resize(bytes.size() + size_t{kFrames} * 4);
    zb::host::Stream stream(plugin());
    std::string error;
    ASSERT_TRUE(stream.open(write("long.ym", bytes), 1, error)) << error;
    EXPECT_EQ(stream.block().play_time_ms, UINT32_MAX);
}

TEST_F(YmPlugin, FailedInitAndOpenLeaveNothingBehind)
{
    namespace hooks = zb::platform::testing;
    size_t before = hooks::outstanding_allocations();
    for (size_t nth : {1, 2}) {
        Zumbra block{};
        hooks::fail_allocation(nth);
        EXPECT_EQ(iface()->InitPlayer(iface(), &block, 0), 0u);
        EXPECT_EQ(block.plugin_data, nullptr);
        EXPECT_EQ(block.pcm_buffer, nullptr);
        EXPECT_EQ(block.pcm_right, nullptr);
    }
    std::string junk = write("junk.ym", Bytes(100, 'x'));
    for (const std::string &path : {junk, dir_ + "/missing.ym"}) {
        Zumbra block{};
        ASSERT_EQ(iface()->InitPlayer(iface(), &block, 0), 1u);
        EXPECT_EQ(iface()->OpenPlayer(iface(), path.c_str(), &block), 0u);
        EXPECT_EQ(block.plugin_data, nullptr);
        EXPECT_EQ(block.pcm_buffer, nullptr);
        iface()->ClosePlayer(iface(), &block);
    }
    EXPECT_EQ(hooks::outstanding_allocations(), before);
}

// Decoding used to return 16384 for ever after the end, so a tune that does
// not loop never finished.
// Fault: the call that reached the end returned all its 32768 samples, the
// silence after the end included, so every tune ended on up to 0.74 s of
// padding. Now it returns the samples up to the end; the next call 0.
TEST_F(YmPlugin, TheCallThatReachesTheEndReturnsOnlyTheTune)
{
    zb::host::Stream stream(plugin());
    std::string error;
    ASSERT_TRUE(stream.open(write("one.ym", fx::ym5(tone_tune(50))), 1, error)) << error;  // 44100 samples
    std::vector<int16_t> samples;
    stream.decode(samples);
    EXPECT_EQ(stream.last_result(), 16384);
    stream.decode(samples);
    EXPECT_EQ(stream.last_result(), (44100 - 32768) / 2) << "the rest of the tune, no more";
    EXPECT_EQ(stream.decode(samples), 0);
    EXPECT_EQ(samples.size(), 44100u);
}

// Seeking past the end used to report the seconds asked for, and seconds x
// 1000 wrapped in 32 bits; a seek after the end left the tune silent.
TEST_F(YmPlugin, SeekReportsThePositionReached)
{
    zb::host::Stream stream(plugin());
    std::string error;
    ASSERT_TRUE(stream.open(write("ten.ym", fx::ym5(tone_tune(500))), 1, error)) << error;  // 10 s
    EXPECT_EQ(stream.seek(4), 4);
    EXPECT_EQ(stream.seek(10), 0) << "past the end: back at the start";
    EXPECT_EQ(stream.seek(4294972), 0) << "x 1000 would wrap to 4.7 s";
    std::vector<int16_t> samples;
    EXPECT_EQ(stream.seek(9), 9);
    while (stream.decode(samples) > 0) {
    }
    EXPECT_EQ(stream.seek(2), 2);
    samples.clear();
    EXPECT_GT(stream.decode(samples), 0) << "a seek after the end plays again";
    EXPECT_GT(zb::test::rms(zb::test::channel(samples, 1, 0)), 1000.0);

    fx::MixTune mix;
    mix.samples = Bytes(100, 10);
    mix.blocks = {{0, 100, 1, 8000}};
    zb::host::Stream mix_stream(plugin());
    ASSERT_TRUE(mix_stream.open(write("mix.ym", fx::mix1(mix)), 1, error)) << error;
    EXPECT_EQ(mix_stream.block().play_time_ms, 0u);
    EXPECT_EQ(mix_stream.seek(0), -2) << "MIX1 tunes do not seek";
}

TEST_F(YmPlugin, TwoStreamsAtOnceMatchEachAlone)
{
    std::string first = write("a.ym", fx::ym5(tone_tune(120, 284)));
    std::string second = write("b.ym", fx::register_dump("YM2!", tone_tune(120, 100).frames));
    auto decode_all = [&](const std::string &path) {
        zb::host::Stream stream(plugin());
        std::string error;
        EXPECT_TRUE(stream.open(path, 1, error)) << error;
        std::vector<int16_t> samples;
        while (stream.decode(samples) > 0) {
        }
        return samples;
    };
    std::vector<int16_t> alone_a = decode_all(first), alone_b = decode_all(second);
    zb::host::Stream a(plugin()), b(plugin());
    std::string error;
    ASSERT_TRUE(a.open(first, 1, error) && b.open(second, 1, error)) << error;
    std::vector<int16_t> together_a, together_b;
    bool more_a = true, more_b = true;
    while (more_a || more_b) {
        more_a = more_a && a.decode(together_a) > 0;
        more_b = more_b && b.decode(together_b) > 0;
    }
    EXPECT_EQ(together_a, alone_a);
    EXPECT_EQ(together_b, alone_b);
}

// zbplay reads the block as 32768 mono samples at 44100 Hz per call.
TEST_F(YmPlugin, ZbplayPlaysAToneAtItsPitch)
{
    std::string input = write("tone.ym", zb::fixtures::lha_archive(fx::ym5(tone_tune(100)), "TONE.YM"));
    std::string output = dir_ + "/tone.wav";
    zb::test::RunResult result = zb::test::run({zb::test::zbplay(), input, "-o", output});
    ASSERT_EQ(result.exit_code, 0) << result.out;
    EXPECT_NE(result.out.find("ZB_YM.zbplug"), std::string::npos) << result.out;
    zb::test::Wav wav;
    ASSERT_TRUE(zb::test::read_wav(output, wav));
    EXPECT_EQ(wav.rate, 44100u);
    EXPECT_EQ(wav.channels, 1u);
    EXPECT_EQ(wav.frames(), 88200u) << "2 s of tune";
    std::vector<double> signal = zb::test::channel(wav.samples, 1, 0);
    signal.resize(88200);
    signal.erase(signal.begin(), signal.begin() + 4410);
    EXPECT_NEAR(zb::test::dominant_frequency(signal, 44100), 2000000.0 / (16 * 284), 0.5);
}

TEST_F(YmPlugin, ZbplayPlaysEveryVariant)
{
    std::vector<fx::Frame> frames(100, fx::tone_frame(200));
    fx::Ym5Tune ym5 = tone_tune(100, 200);
    fx::Ym5Tune ym5_plain = ym5;
    ym5_plain.attributes = 0;
    fx::Ym5Tune ym6 = ym5;
    ym6.magic = "YM6!";
    ym6.drums = {Bytes(300, 200), Bytes(100, 0x0F)};
    ym6.attributes = 1 | 4;
    ym6.frames[10][3] = 0x40 | 0x10;  // a 4-bit drum on voice A
    ym6.frames[10][8] = 1 << 5 | 1;
    ym6.frames[10][15] = 50;
    fx::MixTune mix;
    for (int i = 0; i < 4410; ++i)
        mix.samples.push_back(static_cast<uint8_t>(i % 50 < 25 ? 100 : -100));
    mix.blocks = {{0, 4410, 10, 22050}};
    fx::TrackerTune ymt;
    ymt.ymt2 = true;
    ymt.voice_count = 2;
    ymt.attributes = 1;
    // Square waves: the tracker's DC remover takes a constant level away.
    Bytes square(400);
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = i % 16 < 8 ? 250 : 10;
    ymt.samples = {{square, 400}, {Bytes(square.begin(), square.begin() + 200), 0}};
    for (int j = 0; j < 100; ++j)
        ymt.frames.push_back({{0, 0x40 | 40, 8000}, {1, 30, 4000}});
    fx::TrackerTune ymt1 = ymt;
    ymt1.ymt2 = false;
    ymt1.attributes = 0;

    const struct {
        const char *what;
        Bytes bytes;
        const char *text;  // one of its texts, as zbplay shows it
        size_t min_frames;
    } variants[] = {
        {"YM2!", fx::register_dump("YM2!", frames), "Converted by Quirken.", 88200},
        {"YM3!", fx::register_dump("YM3!", frames), "Unkonwn", 88200},
        {"YM3b", fx::register_dump("YM3b", frames, 20), "Unkonwn", 88200},
        {"YM5! interleaved", fx::ym5(ym5), "Fixture", 88200},
        {"YM5! frame-major", fx::ym5(ym5_plain), "Fixture", 88200},
        {"YM6! 4-bit drums", fx::ym5(ym6), "Fixture", 88200},
        {"MIX1", fx::mix1(mix), "Mix", 88200},
        {"YMT1", fx::ymt(ymt1), "Tracker", 86436},
        {"YMT2", fx::ymt(ymt), "Tracker", 86436},
    };
    for (const auto &v : variants) {
        for (bool packed : {false, true}) {
            SCOPED_TRACE(std::string(v.what) + (packed ? " packed" : ""));
            std::string input = write("variant.ym", packed ? zb::fixtures::lha_archive(v.bytes, "V.YM") : v.bytes);
            std::string output = dir_ + "/variant.wav";
            zb::test::RunResult result = zb::test::run({zb::test::zbplay(), input, "-o", output});
            ASSERT_EQ(result.exit_code, 0) << result.out;
            EXPECT_NE(result.out.find(v.text), std::string::npos) << result.out;
            zb::test::Wav wav;
            ASSERT_TRUE(zb::test::read_wav(output, wav));
            EXPECT_GE(wav.frames(), v.min_frames);
            EXPECT_LE(wav.frames(), v.min_frames + 32768);
            EXPECT_GT(zb::test::rms(zb::test::channel(wav.samples, 1, 0)), 500.0);
        }
    }
}

}  // namespace
