// ZB_TTA as the player drives it: the descriptor, the test, what open writes
// to the block, every width delivered as 16-bit samples of every channel,
// seeking by TTA frame, refused headers, failed allocations, two streams at
// once, and files made by ffmpeg and the corpus.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "fixtures/tta_file.h"
#include "fixtures/wave_file.h"
#include "platform/testing.h"
#include "support/audio.h"
#include "support/corpus.h"
#include "support/plugin_stream.h"
#include "support/raw_stream.h"
#include "support/run.h"
#include "support/test_paths.h"
#include "tta_support.h"

namespace {

namespace fx = zb::fixtures::tta;
namespace hooks = zb::platform::testing;
using zb::fixtures::Bytes;
using zb::test::RawStream;
using zb::test::tta::signal;
using zb::test::tta::write;

const zb::host::Plugin &tta() { return zb::test::built_plugin("ZB_TTA.zbplug"); }

class TtaPlugin : public ::testing::Test {
protected:
    // Loading the plug-ins allocates: done before any test counts allocations.
    static void SetUpTestSuite() { tta(); }
    void TearDown() override { hooks::reset(); }

    static ZBPlugIFace *iface() { return tta().iface; }
    static std::vector<int16_t> play(const std::string &path) { return zb::test::play_raw(iface(), path); }
};

uint32_t crc(const Bytes &bytes, size_t count)
{
    return static_cast<uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(count)));
}

// Rewrites a little-endian header field and the header's CRC.
Bytes with_header_field(Bytes file, size_t offset, uint32_t value, size_t width)
{
    for (size_t i = 0; i < width; ++i)
        file[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    uint32_t sum = crc(file, 18);
    for (size_t i = 0; i < 4; ++i)
        file[18 + i] = static_cast<uint8_t>(sum >> (8 * i));
    return file;
}

// Fault: only paths holding "TTA" in capitals were claimed, so "song.tta",
// the plug-in's own extension, was refused.
TEST_F(TtaPlugin, RecognisesByCapitalsInThePathOrBySignature)
{
    Bytes tta = fx::encode({}, {}).bytes;
    Bytes junk(64, 0x55);
    Bytes tagged = fx::id3v2_tag({fx::id3v2_frame("TIT2", fx::id3v2_text("Title"))});
    tagged.insert(tagged.end(), tta.begin(), tta.end());
    Bytes footer = fx::id3v2_tag({}, 4, 0x10);
    footer.insert(footer.end(), tta.begin(), tta.end());
    struct Case {
        const char *path;
        const Bytes &header;
        uint32_t header_len;
        uint32_t answer;
    } const cases[] = {
        {"song.tta", tta, 64, 1},    {"song.TTA", junk, 64, 1},   {"/music/TTA/x.bin", junk, 64, 1},
        {"song.tta", junk, 64, 0},   {"song.tta", tagged, 64, 1}, {"song.tta", footer, 64, 1},
        {"song.tta", tagged, 20, 0}, {"song.tta", tta, 3, 0},     {"song.Tta", junk, 64, 0},
    };
    for (const Case &c : cases) {
        // The player hands over at most what the file holds.
        uint32_t length = std::min<uint32_t>(c.header_len, static_cast<uint32_t>(c.header.size()));
        EXPECT_EQ(zb::test::test_header(iface(), c.path, c.header.data(), length, length), c.answer)
            << c.path << " " << length;
    }
    EXPECT_EQ(iface()->TestPlayer(iface(), "song.TTA", nullptr, 0, 0), 0u);
}

TEST_F(TtaPlugin, OpenFillsTheBlock)
{
    // 10.5 seconds report 10 whole seconds.
    std::vector<int32_t> source = signal(168000, 1, 16);
    fx::File file = fx::encode(source, {.rate = 16000, .channels = 1});
    RawStream stream(iface());
    ASSERT_TRUE(stream.open(write("x.tta", file.bytes)));
    const Zumbra &b = stream.block();
    EXPECT_EQ(b.frequency, 16000u);
    EXPECT_EQ(b.channel_count, 1u);
    EXPECT_EQ(b.play_time_ms, 10000u);
    EXPECT_EQ(b.bitrate_kbps, static_cast<uint32_t>(file.bytes.size() * 8 / 10.5 / 1000));
    EXPECT_EQ(b.bytes_per_sample, 2u);
    EXPECT_EQ(b.stereo_mix, 0u);
    EXPECT_EQ(b.subsong, 1u);
    EXPECT_EQ(b.subsong_count, 0u);
    EXPECT_EQ(b.interleaved, 1u);
    EXPECT_EQ(b.pcm_right, b.pcm_buffer + 2);
    EXPECT_STREQ(b.title, "");
    EXPECT_EQ(iface()->DoNotify(iface(), &stream.block(), NOTIFY_SUBSONG, 3), 0u);
    EXPECT_EQ(b.subsong, 1u);
}

// Fault: with no samples the size ratio divided by zero.
TEST_F(TtaPlugin, EmptyStream)
{
    RawStream stream(iface());
    ASSERT_TRUE(stream.open(write("x.tta", fx::encode({}, {}).bytes)));
    EXPECT_EQ(stream.block().play_time_ms, 0u);
    EXPECT_EQ(stream.block().bitrate_kbps, 0u);
    std::vector<int16_t> samples;
    EXPECT_EQ(stream.decode(samples), 0);
}

// 8 bits and fewer x 256 (byte 0x80 -32768, 0x7F 32512), 9 to 16 bits as
// they are, 17 to 24 bits shifted down to their top 16; every channel.
TEST_F(TtaPlugin, EveryWidthBecomesSixteenBitsOfEveryChannel)
{
    struct Case {
        uint32_t bits, channels;
    } const cases[] = {{8, 2}, {16, 6}, {24, 2}, {12, 1}, {20, 8}, {4, 1}};
    for (const Case &c : cases) {
        std::vector<int32_t> source = signal(9000, c.channels, c.bits);
        std::vector<int16_t> expected(source.size());
        for (size_t i = 0; i < source.size(); ++i) {
            int32_t v = source[i];
            expected[i] = static_cast<int16_t>(c.bits <= 8 ? v * 256 : c.bits <= 16 ? v : v >> (c.bits - 16));
        }
        fx::File file = fx::encode(source, {.rate = 22050, .channels = c.channels, .bits = c.bits});
        EXPECT_EQ(play(write("x.tta", file.bytes)), expected) << c.bits << "-bit, " << c.channels << " channels";
    }
    fx::File eight = fx::encode({-128, 127, 0, -1}, {.rate = 22050, .bits = 8});
    EXPECT_EQ(play(write("x.tta", eight.bytes)), (std::vector<int16_t>{-32768, 32512, 0, -256}));
}

// A five-minute file whose TTA frames carry their index in their first two
// samples.
const fx::File &long_file()
{
    static const fx::File file = [] {
        const uint32_t fs = fx::frame_samples(16000);
        std::vector<int32_t> samples(size_t{289} * fs, 0);
        for (size_t i = 0; i < 289; ++i) {
            samples[i * fs] = static_cast<int32_t>(i & 0x7F);
            samples[i * fs + 1] = static_cast<int32_t>(i >> 7);
        }
        return fx::encode(samples, {.rate = 16000, .channels = 1, .bits = 8});
    }();
    return file;
}

// The seek starts the TTA frame that holds its target and answers where that
// frame starts, in whole seconds rounded down.
TEST_F(TtaPlugin, SeekLandsOnTheTtaFrameOfItsSeconds)
{
    RawStream stream(iface());
    ASSERT_TRUE(stream.open(write("x.tta", long_file().bytes)));
    std::vector<int16_t> samples;
    // 300 s is sample frame 4800000, in TTA frame 4800000 / 16718 = 287,
    // which starts at 299.87 s.
    EXPECT_EQ(stream.seek(300), 299);
    ASSERT_GT(stream.decode(samples), 0);
    EXPECT_EQ(samples[0], (287 & 0x7F) * 256);
    EXPECT_EQ(samples[1], (287 >> 7) * 256);

    // Fault: a second past the last TTA frame reported success and played on.
    samples.clear();
    EXPECT_EQ(stream.seek(310), -2);
    EXPECT_EQ(stream.seek(UINT32_MAX), -2);
    ASSERT_GT(stream.decode(samples), 0);
    EXPECT_EQ(samples[0], 0);  // where it was: the second block of frame 287

    EXPECT_EQ(stream.seek(1), 0);
    samples.clear();
    ASSERT_GT(stream.decode(samples), 0);
    EXPECT_EQ(samples[0], 0);
    EXPECT_EQ(samples[1], 0);
    EXPECT_EQ(stream.seek(2), 1);  // TTA frame 1, at 1.04 s
    samples.clear();
    ASSERT_GT(stream.decode(samples), 0);
    EXPECT_EQ(samples[0], 1 * 256);
}

// `seconds` of 16-bit mono silence in which the TTA frames around each
// target hold their index + 1 in their first sample.
fx::File marked_silence(uint32_t rate, uint32_t seconds, const std::vector<uint32_t> &targets)
{
    const uint32_t fs = fx::frame_samples(rate);
    auto marked = [&](size_t index) {
        return std::any_of(targets.begin(), targets.end(), [&](uint32_t t) {
            size_t holding = uint64_t{t} * rate / fs;
            return index + 4 >= holding && index <= holding + 4;
        });
    };
    return fx::encode_frames(uint64_t{seconds} * rate, {.rate = rate, .channels = 1}, [&](size_t index, size_t count) {
        std::vector<int32_t> samples(count, 0);
        if (marked(index))
            samples[0] = static_cast<int32_t>(index + 1);
        return samples;
    });
}

// Fault: the frame was seconds x 1000 / 1044 while a frame lasts 256/245 s,
// so a seek landed after its target (0.9 s at 1044 s, 2.7 s after an hour)
// and answered the seconds asked. seconds x 245 / 256 alone misses that a
// frame is cut to whole sample frames: at 16 kHz it took the frame before
// the one that holds 3539 s, 1.05 s early. Fault: a target past the last
// sample but inside the last TTA frame landed in that frame and answered the
// seconds asked.
TEST_F(TtaPlugin, SeekLandsAtOrBeforeItsTargetWithinOneFrameAndSaysWhere)
{
    // At 44.1 kHz TTA frame 245 starts at 256 s exactly: that seek answers
    // the seconds asked.
    struct Case {
        uint32_t rate, seconds;
        std::vector<uint32_t> targets;
    } const cases[] = {{16000, 3610, {1044, 3539, 3600}}, {44100, 300, {256, 299}}};
    for (const Case &c : cases) {
        const uint32_t fs = fx::frame_samples(c.rate);
        RawStream stream(iface());
        ASSERT_TRUE(stream.open(write("long.tta", marked_silence(c.rate, c.seconds, c.targets).bytes)));
        for (uint32_t target : c.targets) {
            SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << target << " s");
            int32_t answer = stream.seek(target);
            std::vector<int16_t> samples;
            ASSERT_GT(stream.decode(samples), 1);
            ASSERT_GT(samples[0], 0) << "landed in an unmarked frame or inside one";
            EXPECT_EQ(samples[1], 0);
            uint64_t landed = uint64_t(samples[0] - 1) * fs;
            uint64_t wanted = uint64_t{target} * c.rate;
            EXPECT_LE(landed, wanted);
            EXPECT_LT(wanted - landed, uint64_t{fs});
            EXPECT_EQ(answer, static_cast<int32_t>(landed / c.rate));
        }
        // The end holds no sound, though at 44.1 kHz it lies in the last,
        // shorter TTA frame.
        EXPECT_EQ(stream.seek(c.seconds), -2);
    }
}

// zbplay takes the answer for where the stream is: an hour in, TTA frame
// 3445 starts at 59:59.59.
TEST_F(TtaPlugin, ZbplaySaysWhereALongSeekLanded)
{
    std::string path = write("hour.tta", marked_silence(16000, 3610, {3600}).bytes);
    std::string out = zb::test::scratch_dir() + "/hour.wav";
    zb::test::RunResult result = zb::test::run({zb::test::zbplay(), path, "-s", "3600", "-m", "1", "-o", out});
    ASSERT_EQ(result.exit_code, 0) << result.out;
    EXPECT_NE(result.out.find("seeking to 3600 s landed at 59:59"), std::string::npos) << result.out;
    zb::test::Wav wav;
    ASSERT_TRUE(zb::test::read_wav(out, wav));
    ASSERT_FALSE(wav.samples.empty());
    EXPECT_EQ(wav.samples[0], 3445 + 1);
}

// Fault: the play time is whole seconds rounded down, so a seek to it took
// "past the end" (exit 7) although it landed inside the last second.
TEST_F(TtaPlugin, ZbplayPlaysASeekToThePlayTimeFromWhereItLanded)
{
    std::string path =
        write("ten.tta", fx::encode(std::vector<int32_t>(168000, 100), {.rate = 16000, .channels = 1}).bytes);
    std::string out = zb::test::scratch_dir() + "/ten.wav";
    zb::test::RunResult result = zb::test::run({zb::test::zbplay(), path, "-s", "10", "-o", out});
    ASSERT_EQ(result.exit_code, 0) << result.out;
    EXPECT_NE(result.out.find("seeking to 10 s landed at 0:09"), std::string::npos) << result.out;
    zb::test::Wav wav;
    ASSERT_TRUE(zb::test::read_wav(out, wav));
    EXPECT_EQ(wav.samples.size(), 168000u - 9 * fx::frame_samples(16000));
}

TEST_F(TtaPlugin, SeekWithADamagedSeekTableFailsAndPlaysOn)
{
    std::vector<int32_t> source = signal(3 * 16718, 1, 16);
    fx::File file = fx::encode(source, {.rate = 16000, .channels = 1});
    file.bytes[22 + 12] ^= 0x01;
    RawStream stream(iface());
    ASSERT_TRUE(stream.open(write("x.tta", file.bytes)));
    std::vector<int16_t> samples;
    ASSERT_EQ(stream.decode(samples), 4608);
    EXPECT_EQ(stream.seek(2), -2);
    stream.decode_all(samples);
    EXPECT_EQ(samples, std::vector<int16_t>(source.begin(), source.end()));
}

// Fault: the decoder state existed once per loaded plug-in, so two streams
// at once corrupted each other.
TEST_F(TtaPlugin, TwoStreamsAtOnceGiveWhatEachGivesAlone)
{
    std::string a = write("a.tta", fx::encode(signal(30000, 2, 16, 7), {.rate = 16000}).bytes);
    std::string b =
        write("b.tta", fx::encode(signal(40000, 1, 24, 9), {.rate = 22050, .channels = 1, .bits = 24}).bytes);
    std::vector<int16_t> alone_a = play(a), alone_b = play(b);
    RawStream first(iface()), second(iface());
    ASSERT_TRUE(first.open(a));
    ASSERT_TRUE(second.open(b));
    std::vector<int16_t> together_a, together_b;
    zb::test::decode_in_turn(first, together_a, second, together_b);
    EXPECT_EQ(together_a, alone_a);
    EXPECT_EQ(together_b, alone_b);
}

// Fault: headers with no channels or bits opened and then gave nothing, and
// wider ones were written past the sample buffer.
TEST_F(TtaPlugin, RefusedHeadersReleaseEverything)
{
    Bytes good = fx::encode(signal(2000, 2, 16), {}).bytes;
    Bytes bad_crc = good;
    bad_crc[5] ^= 1;
    Bytes short_header(good.begin(), good.begin() + 15);
    struct Case {
        const char *what;
        Bytes file;
    } const cases[] = {
        {"0 channels", with_header_field(good, 6, 0, 2)},
        {"9 channels", with_header_field(good, 6, 9, 2)},
        {"0 bits", with_header_field(good, 8, 0, 2)},
        {"25 bits", with_header_field(good, 8, 25, 2)},
        {"rate 0", with_header_field(good, 10, 0, 4)},
        {"rate 11025", with_header_field(good, 10, 11025, 4)},
        {"format 2", with_header_field(good, 4, 2, 2)},
        {"header CRC", bad_crc},
        {"short header", short_header},
        {"no file", {}},
        {"seek table past the end", with_header_field(good, 14, 0xFFFFFFFF, 4)},
    };
    size_t before = hooks::outstanding_allocations();
    for (const Case &c : cases) {
        RawStream stream(iface());
        std::string path =
            std::string(c.what) == "no file" ? zb::test::scratch_dir() + "/missing.tta" : write("x.tta", c.file);
        EXPECT_FALSE(stream.open(path)) << c.what;
        EXPECT_EQ(stream.block().plugin_data, nullptr) << c.what;
        EXPECT_EQ(stream.block().pcm_buffer, nullptr) << c.what;
        EXPECT_EQ(stream.block().pcm_right, nullptr) << c.what;
        EXPECT_EQ(hooks::outstanding_allocations(), before) << c.what;
    }
}

TEST_F(TtaPlugin, EveryFailedAllocationIsReleased)
{
    std::string path = write("x.tta", fx::encode(signal(2000, 2, 16), {}).bytes);
    size_t before = hooks::outstanding_allocations();
    bool opened = false;
    for (size_t nth = 1; !opened && nth < 10; ++nth) {
        RawStream stream(iface());
        hooks::fail_allocation(nth);
        opened = stream.open(path);
        hooks::fail_allocation(0);
        if (!opened) {
            EXPECT_EQ(stream.block().plugin_data, nullptr) << nth;
            EXPECT_EQ(stream.block().pcm_buffer, nullptr) << nth;
        }
        stream.close();
        stream.close();
        EXPECT_EQ(hooks::outstanding_allocations(), before) << "allocation " << nth;
    }
    EXPECT_TRUE(opened);
}

// Fault: frames decoded before a read failed were dropped with the -1.
TEST_F(TtaPlugin, CutFileDeliversItsSamplesThenFails)
{
    fx::File file = fx::encode(signal(2 * 16718, 1, 16), {.rate = 16000, .channels = 1});
    file.bytes.resize(file.frame_offsets[1] + 1000);
    RawStream stream(iface());
    ASSERT_TRUE(stream.open(write("x.tta", file.bytes)));
    std::vector<int16_t> samples;
    std::vector<int32_t> calls = stream.decode_all(samples);
    EXPECT_EQ(calls.back(), -1);
    EXPECT_GT(samples.size(), 16718u);
}

// ffmpeg's encoder writes the files; the oracle is the PCM it was fed.
TEST_F(TtaPlugin, FilesMadeByFfmpegDecodeExactly)
{
    struct Case {
        uint32_t bits, channels, rate;
        size_t frames;
    } const cases[] = {
        {8, 1, 22050, 30000},
        {16, 2, 44100, 50000},
        {24, 6, 48000, 20000},
        {16, 1, 96000, 2 * 100310},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << "-bit, " << c.channels << " channels, " << c.rate << " Hz");
        std::vector<int32_t> source = signal(c.frames, c.channels, c.bits, c.rate);
        uint32_t width = c.bits / 8;
        Bytes pcm;
        for (int32_t v : source)
            zb::fixtures::put_le(pcm, static_cast<uint32_t>(c.bits == 8 ? v + 128 : v), static_cast<int>(width));
        zb::fixtures::WaveFormat format{.tag = 1,
                                        .channels = static_cast<uint16_t>(c.channels),
                                        .rate = c.rate,
                                        .block_align = static_cast<uint16_t>(width * c.channels),
                                        .bits = static_cast<uint16_t>(c.bits),
                                        .extra = {}};
        std::string wav = write("in.wav", zb::fixtures::wave_file(format, pcm));
        std::string tta = zb::test::scratch_dir() + "/out.tta";
        zb::test::RunResult made =
            zb::test::run({"/bin/sh", "-c", "ffmpeg -nostdin -loglevel error -i " + wav + " -c:a tta " + tta});
        ASSERT_EQ(made.exit_code, 0) << made.out;
        zb::test::tta::Decoded got = zb::test::tta::decode(tta);
        EXPECT_EQ(got.values, source);
        EXPECT_EQ(got.damaged_frames, 0u);
    }
}

TEST_F(TtaPlugin, CorpusFilesPlayToTheirEndCrcClean)
{
    std::vector<std::string> files = zb::test::corpus_files("tta");
    ZB_REQUIRE_CORPUS(!files.empty(), "tta files");
    for (const std::string &path : files) {
        SCOPED_TRACE(path);
        zb::test::tta::Decoded got = zb::test::tta::decode(path);
        ASSERT_TRUE(got.opened);
        EXPECT_EQ(got.damaged_frames, 0u);
        EXPECT_EQ(got.calls.back(), 0);
        EXPECT_EQ(got.values.size(), 2u * 162496);  // both files: stereo, 162496 sample frames
        // Both hold a faint signal (levels of one or two), not digital silence.
        EXPECT_TRUE(std::any_of(got.values.begin(), got.values.end(), [](int32_t v) { return v != 0; }));
        RawStream stream(iface());
        ASSERT_TRUE(stream.open(path));
        EXPECT_EQ(stream.block().play_time_ms, 3000u);
        if (path.find("tagged") != std::string::npos) {
            EXPECT_STREQ(stream.block().title, "TestTitle");
            EXPECT_STREQ(stream.block().artist, "TestArtist");
            EXPECT_STREQ(stream.block().album, "TestAlbum");
        }
    }
}

// Through zbplay, named with the plug-in's own extension.
TEST_F(TtaPlugin, ZbplayPlaysATaggedFileNamedDotTta)
{
    Bytes tag = fx::id3v2_tag(
        {fx::id3v2_frame("TIT2", fx::id3v2_text("Tune")), fx::id3v2_frame("TPE1", fx::id3v2_text("Band"))}, 4);
    Bytes file = tag;
    Bytes audio = fx::encode(signal(50000, 2, 16), {}).bytes;
    file.insert(file.end(), audio.begin(), audio.end());
    std::string path = write("song.tta", file);
    std::string out = zb::test::scratch_dir() + "/song.wav";
    zb::test::RunResult result = zb::test::run({zb::test::zbplay(), path, "-o", out});
    ASSERT_EQ(result.exit_code, 0) << result.out;
    EXPECT_NE(result.out.find("ZB_TTA"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Tune"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Band"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("50000 frames"), std::string::npos) << result.out;
}

}  // namespace
