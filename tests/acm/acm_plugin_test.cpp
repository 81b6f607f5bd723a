// ZB_ACM as the player drives it: the descriptor, the extension test, what
// open writes to the block, slices, seeking, failed file operations and
// allocations, and the corpus, played through zbplay too.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "fixtures/acm_file.h"
#include "platform/testing.h"
#include "support/corpus.h"
#include "support/plugin_stream.h"
#include "support/raw_stream.h"
#include "support/run.h"
#include "support/test_paths.h"

namespace {

namespace fx = zb::fixtures::acm;
namespace hooks = zb::platform::testing;
using zb::fixtures::Bytes;
using zb::fixtures::read_file;
using zb::test::RawStream;
using zb::test::scratch_file;

const zb::host::Plugin &acm() { return zb::test::built_plugin("ZB_ACM.zbplug"); }

class AcmPlugin : public ::testing::Test {
protected:
    // Loading the plug-ins allocates: done before any test counts allocations.
    static void SetUpTestSuite() { acm(); }
    void TearDown() override { hooks::reset(); }

    static ZBPlugIFace *iface() { return acm().iface; }
    static std::vector<int16_t> play(const std::string &path) { return zb::test::play_raw(iface(), path); }
};

std::vector<int16_t> noise(size_t count, int amplitude, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(-amplitude, amplitude - 1);
    std::vector<int16_t> out(count);
    for (int16_t &v : out)
        v = static_cast<int16_t>(value(random));
    return out;
}

// The worked file: 2397 frames at 800 Hz, stereo, blocks of 12
// values (level 2, 3 rows), 7414 bytes.
Bytes worked_file()
{
    std::vector<std::vector<int32_t>> blocks(400, std::vector<int32_t>(12, 0));
    Bytes file = fx::pack_blocks(blocks, 2 * 2397, {.channels = 2, .rate = 800, .level = 2, .rows = 3});
    file.resize(7414, 0);
    return file;
}

TEST_F(AcmPlugin, RecognisesTheExtensionOnly)
{
    Bytes acm = fx::pack(noise(10, 5, 1), {});
    struct Case {
        const char *path;
        uint32_t answer;
    } const cases[] = {{"x.acm", 1}, {"X.ACM", 1}, {"a.b/x.Acm", 1}, {"x.acm.bak", 0}, {"acm", 0}, {"x.wav", 0}};
    for (const Case &c : cases)
        EXPECT_EQ(zb::test::test_header(iface(), c.path, acm.data(), static_cast<uint32_t>(acm.size()), 0), c.answer)
            << c.path;
}

TEST_F(AcmPlugin, WorkedFile)
{
    RawStream stream(iface());
    ASSERT_TRUE(stream.open(scratch_file("x.acm", worked_file())));
    const Zumbra &b = stream.block();
    EXPECT_EQ(b.frequency, 800u);
    EXPECT_EQ(b.channel_count, 2u);
    EXPECT_EQ(b.play_time_ms, 2900u);  // 2397 frames at 800 Hz: 2.99 s, in whole tenths
    EXPECT_EQ(b.bitrate_kbps, 29u);
    EXPECT_EQ(b.stereo_mix, 25u);
    EXPECT_EQ(b.interleaved, 1u);
    EXPECT_EQ(b.subsong, 0u);
    EXPECT_EQ(b.pcm_right, b.pcm_buffer + 1);  // 2 bytes on
    EXPECT_STREQ(b.title, "");
    // One block per call: 6 frames, though the buffer holds 800.
    std::vector<int16_t> samples;
    std::vector<int32_t> calls = stream.decode_all(samples);
    EXPECT_EQ(calls.front(), 6);
    EXPECT_EQ(samples.size(), 2u * 2397);
    EXPECT_EQ(iface()->DoNotify(iface(), &stream.block(), NOTIFY_SUBSONG, 2), 0u);
}

// Fault guarded: frames x 10 wraps 32 bits past 429496729 frames (about
// 2.7 hours at 44.1 kHz), which would report 3197400 ms for this file. Its
// header's 500000000 values at 22050 Hz mono need 381560 bytes of blocks
// of 4095 zero values, 25 bits each; with 390000 the open keeps the count.
TEST_F(AcmPlugin, LongFileReportsItsTrueTenths)
{
    fx::BitWriter header;
    fx::header(header, 500000000, {.channels = 1, .rate = 22050, .rows = 4095});
    Bytes file = header.bytes();
    file.resize(file.size() + 390000, 0);
    RawStream stream(iface());
    ASSERT_TRUE(stream.open(scratch_file("long.acm", file)));
    EXPECT_EQ(stream.block().play_time_ms, 22675700u);  // 22675.736 s
    std::vector<int16_t> samples;
    EXPECT_EQ(stream.decode(samples), 4095) << "one block of silence";
}

TEST_F(AcmPlugin, OtherOpenModeTouchesNothing)
{
    RawStream stream(iface());
    Zumbra &b = stream.block();
    b.open_mode = 2;
    int16_t sentinel[2];
    b.pcm_buffer = sentinel;
    b.pcm_right = sentinel + 1;
    b.plugin_data = sentinel;
    EXPECT_EQ(iface()->OpenPlayer(iface(), scratch_file("x.acm", worked_file()).c_str(), &b), 0u);
    EXPECT_EQ(b.pcm_buffer, sentinel);
    EXPECT_EQ(b.plugin_data, sentinel);
    b.pcm_buffer = b.pcm_right = nullptr;
    b.plugin_data = nullptr;
}

// About a second a call (1600 values at 800 Hz stereo), never past the
// block: blocks of 2000 values give 800 frames, then the block's last 200.
TEST_F(AcmPlugin, SliceIsASecondAtMostAndOneBlockAtMost)
{
    std::vector<int16_t> source = noise(2 * 800 * 5, 3000, 9);
    RawStream stream(iface());
    ASSERT_TRUE(stream.open(scratch_file("x.acm", fx::pack(source, {.channels = 2, .rate = 800, .rows = 2000}))));
    std::vector<int16_t> samples;
    std::vector<int32_t> calls = stream.decode_all(samples);
    EXPECT_EQ(calls, (std::vector<int32_t>{800, 200, 800, 200, 800, 200, 800, 200, 0}));
    EXPECT_EQ(samples, source);
}

TEST_F(AcmPlugin, PlaysLosslesslyAndSeeks)
{
    std::vector<int16_t> source = noise(2 * 800 * 3, 3000, 2);
    std::string path =
        scratch_file("x.acm", fx::pack(source, {.channels = 2, .rate = 800, .rows = 7}, fx::Fillers::Every));
    EXPECT_EQ(play(path), source);

    RawStream stream(iface());
    ASSERT_TRUE(stream.open(path));
    std::vector<int16_t> samples;
    // 1 s at 800 Hz: frame 800.
    EXPECT_EQ(stream.seek(1), 1);
    stream.decode(samples);
    EXPECT_EQ(samples[0], source[1600]);
    EXPECT_EQ(samples[1], source[1601]);
    // Back to 0: from the start again.
    samples.clear();
    EXPECT_EQ(stream.seek(0), 0);
    stream.decode_all(samples);
    EXPECT_EQ(samples, source);
}

// Fault: the result of the decoder's seek was never looked at: a seek that
// could not go back reported success.
TEST_F(AcmPlugin, FailedSeekReportsItAndPlaysOn)
{
    std::vector<int16_t> source = noise(2 * 800 * 3, 3000, 3);
    RawStream stream(iface());
    ASSERT_TRUE(stream.open(scratch_file("x.acm", fx::pack(source, {.channels = 2, .rate = 800, .rows = 100}))));
    std::vector<int16_t> samples;
    EXPECT_EQ(stream.seek(2), 2);
    hooks::fail_file_operation(hooks::FileOp::Seek, 1);
    EXPECT_EQ(stream.seek(1), -2);
    stream.decode_all(samples);
    EXPECT_EQ(samples, std::vector<int16_t>(source.begin() + 2 * 1600, source.end()));
}

// Fault: a failed read could hand the decoder a negative count.
TEST_F(AcmPlugin, FailedReadEndsTheStream)
{
    std::vector<int16_t> source = noise(2 * 80000, 3000, 4);
    RawStream stream(iface());
    ASSERT_TRUE(stream.open(scratch_file("x.acm", fx::pack(source, {.channels = 2, .rate = 8000, .rows = 100}))));
    hooks::fail_file_operation(hooks::FileOp::Read, 1);
    std::vector<int16_t> samples;
    std::vector<int32_t> calls = stream.decode_all(samples);
    EXPECT_EQ(calls.back(), 0);
    EXPECT_LT(samples.size(), source.size());
}

TEST_F(AcmPlugin, RefusedFilesAndFailedAllocationsReleaseEverything)
{
    Bytes rate_zero = fx::pack(noise(100, 10, 1), {.rate = 0});
    size_t before = hooks::outstanding_allocations();
    for (const Bytes &file : {Bytes{1, 2, 3}, Bytes(100, 0), rate_zero}) {
        RawStream stream(iface());
        EXPECT_FALSE(stream.open(scratch_file("x.acm", file)));
        EXPECT_EQ(stream.block().plugin_data, nullptr);
        EXPECT_EQ(stream.block().pcm_buffer, nullptr);
        EXPECT_EQ(stream.block().pcm_right, nullptr);
    }
    RawStream missing(iface());
    EXPECT_FALSE(missing.open(zb::test::scratch_dir() + "/missing.acm"));

    std::string path = scratch_file("x.acm", worked_file());
    bool opened = false;
    for (size_t nth = 1; !opened && nth < 10; ++nth) {
        RawStream stream(iface());
        hooks::fail_allocation(nth);
        opened = stream.open(path);
        hooks::fail_allocation(0);
        if (!opened) {
            EXPECT_EQ(stream.block().plugin_data, nullptr) << nth;
        }
        stream.close();
        stream.close();
        EXPECT_EQ(hooks::outstanding_allocations(), before) << nth;
    }
    EXPECT_TRUE(opened);
}

TEST_F(AcmPlugin, TwoStreamsAtOnceGiveWhatEachGivesAlone)
{
    std::string a =
        scratch_file("a.acm", fx::pack(noise(20000, 3000, 5), {.channels = 2, .rows = 9}, fx::Fillers::Every));
    std::string b = scratch_file("b.acm", fx::pack(noise(15000, 100, 6), {.rows = 33}));
    std::vector<int16_t> alone_a = play(a), alone_b = play(b);
    RawStream first(iface()), second(iface());
    ASSERT_TRUE(first.open(a));
    ASSERT_TRUE(second.open(b));
    std::vector<int16_t> together_a, together_b;
    zb::test::decode_in_turn(first, together_a, second, together_b);
    EXPECT_EQ(together_a, alone_a);
    EXPECT_EQ(together_b, alone_b);
}

// Every real file plays its header's value count, not silent; a seek lands
// where it says; cut copies play without harm.
TEST_F(AcmPlugin, CorpusFiles)
{
    std::vector<std::string> files = zb::test::corpus_files("acm");
    ZB_REQUIRE_CORPUS(!files.empty(), "acm files");
    for (const std::string &path : files) {
        SCOPED_TRACE(path);
        Bytes bytes = read_file(path);
        ASSERT_GE(bytes.size(), 14u);
        uint32_t values = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | uint32_t{bytes[7]} << 24;
        uint32_t channels = bytes[8] | bytes[9] << 8;
        uint32_t rate = bytes[10] | bytes[11] << 8;
        std::vector<int16_t> whole = play(path);
        EXPECT_EQ(whole.size(), values / channels * channels);
        EXPECT_TRUE(std::any_of(whole.begin(), whole.end(), [](int16_t v) { return std::abs(v) > 256; }));

        // The play time is what the file plays, cut to whole tenths.
        RawStream stream(iface());
        ASSERT_TRUE(stream.open(path));
        double written_ms = 1000.0 * static_cast<double>(whole.size() / channels) / rate;
        uint32_t play_time_ms = stream.block().play_time_ms;
        EXPECT_EQ(play_time_ms % 100, 0u);
        EXPECT_LE(play_time_ms, written_ms);
        EXPECT_GT(play_time_ms + 100, written_ms);
        std::vector<int16_t> from_zero;
        if (whole.size() / channels > rate) {
            EXPECT_EQ(stream.seek(1), 1);
            stream.decode_all(from_zero);
            EXPECT_EQ(from_zero, std::vector<int16_t>(whole.begin() + rate * channels, whole.end()));
        }
        for (size_t keep : {size_t{14}, size_t{20}, bytes.size() / 3, bytes.size() - 1}) {
            std::vector<int16_t> cut =
                play(scratch_file("cut.acm", Bytes(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(keep))));
            EXPECT_LE(cut.size(), whole.size() + 2048) << keep;
        }
    }
}

TEST_F(AcmPlugin, ZbplayPlaysAPackedFile)
{
    std::vector<int16_t> source = noise(2 * 22050, 8000, 7);
    std::string path = scratch_file("tone.acm", fx::pack(source, {.channels = 2, .rate = 22050, .rows = 64}));
    zb::test::RunResult result = zb::test::run({zb::test::zbplay(), path, "-o", zb::test::scratch_dir() + "/out.wav"});
    ASSERT_EQ(result.exit_code, 0) << result.out;
    EXPECT_NE(result.out.find("ZB_ACM"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("22050 frames"), std::string::npos) << result.out;
}

}  // namespace
