// The FLAC plug-in through the host: files that Debian's flac encodes at set-up
// from a known signal come back exactly (after a seek too), with their texts,
// lengths and the faults the plug-in guards against.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>

#include "host/stream.h"
#include "platform/testing.h"
#include "support/plugin_stream.h"
#include "support/run.h"
#include "support/test_paths.h"

namespace {

namespace hooks = zb::platform::testing;
using zb::test::play;
using zb::test::Played;

const zb::host::Plugin &flac() { return zb::test::built_plugin("ZB_FLAC.zbplug"); }

// A signal at its own width: a sine near full scale with noise on it, so that
// every bit of the width is exercised. Interleaved.
struct Source {
    uint32_t rate;
    uint32_t channels;
    uint32_t bits;
    std::vector<int32_t> samples;
    size_t frames() const { return samples.size() / channels; }
};

Source make_source(uint32_t rate, uint32_t channels, uint32_t bits, size_t frames)
{
    Source source{rate, channels, bits, {}};
    std::mt19937 random(rate + channels * 7 + bits);
    const double top = static_cast<double>((int64_t{1} << (bits - 1)) - 1);
    std::uniform_real_distribution<double> noise(-0.05, 0.05);
    for (size_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < channels; ++c) {
            double value = 0.9 * sin(2 * M_PI * (300.0 + 110 * c) * static_cast<double>(i) / rate) + noise(random);
            source.samples.push_back(static_cast<int32_t>(value * top));
        }
    return source;
}

// What the plug-in owes for `source` from `from_frame` on: every sample at
// 16 bits, of the first two channels, which are what the host keeps of a
// wider stream.
std::vector<int16_t> expected_16bit(const Source &source, size_t from_frame = 0)
{
    std::vector<int16_t> out;
    for (size_t frame = from_frame; frame < source.frames(); ++frame)
        for (uint32_t c = 0; c < source.channels; ++c) {
            int32_t s = source.samples[frame * source.channels + c];
            out.push_back(
                static_cast<int16_t>(source.bits < 16 ? s * (1 << (16 - source.bits)) : s >> (source.bits - 16)));
        }
    return out;
}

// Encodes `source` with flac. `from_pipe`: the encoder reads standard input
// and writes standard output, so the stream does not know its length.
std::string encode(const Source &source, const std::vector<std::string> &options = {}, bool from_pipe = false)
{
    std::string dir = zb::test::scratch_dir();
    std::string raw = dir + "/source.raw";
    std::string out = dir + "/source.flac";
    zb::fixtures::Bytes bytes;
    for (int32_t s : source.samples)
        zb::fixtures::put_le(bytes, static_cast<uint32_t>(s), static_cast<int>(source.bits / 8));
    EXPECT_TRUE(zb::fixtures::write_file(raw, bytes));
    std::vector<std::string> command = {"/usr/bin/env",
                                        "flac",
                                        "-s",
                                        "-f",
                                        "--force-raw-format",
                                        "--endian=little",
                                        "--sign=signed",
                                        "--channels=" + std::to_string(source.channels),
                                        "--bps=" + std::to_string(source.bits),
                                        "--sample-rate=" + std::to_string(source.rate)};
    command.insert(command.end(), options.begin(), options.end());
    if (from_pipe) {
        // The words are the test's own, without quotes in them.
        std::string line;
        for (const std::string &word : command)
            line += "'" + word + "' ";
        command = {"/bin/sh", "-c", line + "-c - <'" + raw + "' >'" + out + "'"};
    } else {
        command.insert(command.end(), {"-o", out, raw});
    }
    zb::test::RunResult made = zb::test::run(command);
    EXPECT_EQ(made.exit_code, 0) << made.out;
    return out;
}

std::string scratch_copy(const std::string &path, size_t keep_bytes)
{
    std::string cut = zb::test::scratch_dir() + "/cut.flac";
    std::filesystem::copy_file(path, cut);
    std::filesystem::resize_file(cut, keep_bytes);
    return cut;
}

class FlacPlugin : public ::testing::Test {
protected:
    void SetUp() override { flac(); }
    void TearDown() override { hooks::reset(); }
};

TEST_F(FlacPlugin, Recognition)
{
    const zb::host::Plugin &p = flac();
    struct Case {
        const char *name;
        std::string header;
        uint32_t answer;
    } const cases[] = {
        {"at the start", std::string("fLaC\0\0\0\x22", 8), 1},
        {"within 11 bytes", "1234567fLaC", 1},
        {"one byte too far", "12345678fLaC", 0},
        {"behind an empty ID3v2 tag", std::string("ID3\x04\0\0\0\0\0\0fLaC", 14), 1},
        {"behind an ID3v2 tag and its footer",
         std::string("ID3\x04\0\x10\0\0\0\x02"
                     "xx"
                     "3DI\x04\0\x10\0\0\0\x02"
                     "fLaC",
                     26),
         1},
        {"not right behind the tag",
         std::string("ID3\x04\0\0\0\0\0\x02"
                     "xfLaC",
                     15),
         0},
        {"behind a tag longer than the header", std::string("ID3\x04\0\0\0\0\x10\0fLaC", 14), 0},
        {"a zero byte in front", std::string("\0fLaC", 5), 0},
        {"cut by header_len", "fLa", 0},
    };
    for (const Case &c : cases) {
        auto *header = reinterpret_cast<const uint8_t *>(c.header.data());
        EXPECT_EQ(p.iface->TestPlayer(p.iface, "x.flac", header, static_cast<uint32_t>(c.header.size()), 0), c.answer)
            << c.name;
    }
    EXPECT_EQ(p.iface->TestPlayer(p.iface, "x.flac", nullptr, 0, 0), 0u);
}

// Every width and channel count, with a seek table and without one: the
// decode gives back the source exactly, with the length it reports.
TEST_F(FlacPlugin, DecodesEveryFileBackToItsSource)
{
    struct Case {
        uint32_t rate, channels, bits;
        std::vector<std::string> options;
    } const cases[] = {
        {8000, 1, 8, {}},   {22050, 2, 8, {"--no-seektable"}},  {44100, 2, 16, {}}, {32000, 1, 16, {"--no-seektable"}},
        {48000, 2, 24, {}}, {96000, 1, 24, {"--no-seektable"}}, {44100, 6, 16, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " ch, " + std::to_string(c.bits) +
                     " bit");
        Source source = make_source(c.rate, c.channels, c.bits, c.rate * 3 / 2);
        Played played = play(flac(), encode(source, c.options));
        ASSERT_TRUE(played.opened);
        EXPECT_EQ(played.rate, c.rate);
        EXPECT_EQ(played.channels, c.channels);
        EXPECT_EQ(played.play_time_ms, 1500u);
        EXPECT_TRUE(played.samples == expected_16bit(source));
    }
}

// Fault: a file behind an ID3v2 tag was refused by the test. A flac-made
// file behind a tag of 2.3 or 2.4 with a text frame and padding plays as
// the file does without it. (libFLAC itself does not skip a tag's footer.)
TEST_F(FlacPlugin, FileBehindAnId3v2TagPlaysAsWithoutIt)
{
    Source source = make_source(44100, 2, 16, 20000);
    std::string bare_path = encode(source, {"--tag=TITLE=Tagged"});
    zb::fixtures::Bytes bare = zb::fixtures::read_file(bare_path);
    Played without = play(flac(), bare_path);
    ASSERT_TRUE(without.opened);

    struct Case {
        uint8_t major;
        size_t padding;
    } const cases[] = {{3, 1000}, {4, 3000}};
    for (const Case &c : cases) {
        SCOPED_TRACE("ID3v2." + std::to_string(c.major));
        zb::fixtures::Bytes frame;
        zb::fixtures::put_text(frame, "TIT2");
        zb::fixtures::put_be(frame, 6, 4);
        zb::fixtures::put_be(frame, 0, 2);
        frame.push_back(3);  // UTF-8
        zb::fixtures::put_text(frame, "intro");
        frame.resize(frame.size() + c.padding, 0);
        auto body = static_cast<uint32_t>(frame.size());
        zb::fixtures::Bytes file;
        zb::fixtures::put_text(file, "ID3");
        file.insert(file.end(), {c.major, 0, 0});
        for (int shift = 21; shift >= 0; shift -= 7)
            file.push_back(static_cast<uint8_t>(body >> shift & 0x7F));
        file.insert(file.end(), frame.begin(), frame.end());
        file.insert(file.end(), bare.begin(), bare.end());

        zb::fixtures::Bytes header(file.begin(), file.begin() + std::min<ptrdiff_t>(4096, std::ssize(file)));
        EXPECT_EQ(zb::test::test_answer(flac(), "x.flac", header), 1u);
        Played tagged = play(flac(), zb::test::scratch_file("tagged.flac", file));
        ASSERT_TRUE(tagged.opened);
        EXPECT_EQ(tagged.play_time_ms, without.play_time_ms);
        EXPECT_STREQ(tagged.block.title, without.block.title);
        EXPECT_TRUE(tagged.samples == without.samples);
        EXPECT_TRUE(tagged.samples == expected_16bit(source));
    }
}

// Fault: a frame larger than the buffer was written past it. The buffer is
// sized from the stream information's largest block: the largest frame the
// format allows (65535 samples of 8 channels) decodes whole, and a frame
// larger than the stream information claims ends the stream there.
TEST_F(FlacPlugin, FramesLargerThanTheBufferEndTheStream)
{
    Source widest = make_source(44100, 8, 16, 65535 * 2);
    Played played = play(flac(), encode(widest, {"--lax", "--blocksize=65535", "--no-seektable"}));
    ASSERT_TRUE(played.opened);
    EXPECT_EQ(played.slices, (std::vector<int32_t>{65535, 65535}));
    EXPECT_TRUE(played.samples == expected_16bit(widest));

    // The stream information's largest block (bytes 10 and 11) made 1024
    // in a stream of 4096-sample frames.
    std::string path = encode(make_source(44100, 2, 16, 4096 * 2), {"--blocksize=4096"});
    zb::fixtures::Bytes bytes(std::filesystem::file_size(path));
    FILE *file = fopen(path.c_str(), "rb");
    ASSERT_EQ(fread(bytes.data(), 1, bytes.size(), file), bytes.size());
    fclose(file);
    bytes[10] = 0x04;
    bytes[11] = 0x00;
    Played lying = play(flac(), zb::test::scratch_file("lying.flac", bytes));
    ASSERT_TRUE(lying.opened);
    EXPECT_TRUE(lying.slices.empty());
}

// A 4096-sample stereo frame: decode returns 4096 with 16384 bytes written.
TEST_F(FlacPlugin, OneFramePerCall)
{
    Source source = make_source(44100, 2, 16, 4096 * 3 + 100);
    Played played = play(flac(), encode(source, {"--blocksize=4096"}));
    ASSERT_TRUE(played.opened);
    EXPECT_EQ(played.slices, (std::vector<int32_t>{4096, 4096, 4096, 100}));
}

TEST_F(FlacPlugin, SeekGivesTheSourceFromTheTarget)
{
    Source source = make_source(44100, 2, 16, 44100 * 3);
    for (const std::vector<std::string> &options : {std::vector<std::string>{}, {"--no-seektable"}}) {
        std::string path = encode(source, options);
        Played played = play(flac(), path, 1);
        ASSERT_TRUE(played.opened);
        EXPECT_EQ(played.seek_result, 1);
        EXPECT_TRUE(played.samples == expected_16bit(source, 44100)) << played.frames() << " frames";

        // Fault: a target past the end was handed to the decoder; now -2,
        // and the stream plays on from where it was.
        Played past = play(flac(), path, 3);
        EXPECT_EQ(past.seek_result, -2);
        EXPECT_TRUE(past.samples == expected_16bit(source));
    }
}

// Fault: the target was worked out from the play time, rounded to the
// millisecond, so a seek landed after the second asked and skipped what
// the user asked to hear (441,017 frames at 9 s: 15 frames late), and a
// stream that does not state its length (written to a pipe) could not seek.
// Every seek now lands on the sample of the second asked.
TEST_F(FlacPlugin, SeekLandsOnTheSampleOfTheSecond)
{
    const struct {
        uint32_t rate, channels;
        size_t frames;
        uint32_t seconds;
        bool from_pipe;
    } cases[] = {
        {44100, 2, 441017, 9, false},  // 10000.4 ms, held as 10000
        {44100, 2, 44100 + 17, 1, true},
        {8000, 1, 8000 * 7 + 3, 6, false},  // 7000.4 ms
        {22050, 1, 22050 * 2 + 11025, 2, true},
        {48000, 2, 48000 * 3 - 1, 2, false},  // 2999.98 ms, held as 3000: the target was early
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames at " + std::to_string(c.rate) + " Hz" +
                     (c.from_pipe ? ", no length" : ""));
        Source source = make_source(c.rate, c.channels, 16, c.frames);
        Played played = play(flac(), encode(source, {}, c.from_pipe), c.seconds);
        ASSERT_TRUE(played.opened);
        EXPECT_EQ(played.play_time_ms == 0, c.from_pipe);
        EXPECT_EQ(played.seek_result, static_cast<int32_t>(c.seconds));
        EXPECT_EQ(played.frames(), c.frames - size_t{c.seconds} * c.rate);
        EXPECT_TRUE(played.samples == expected_16bit(source, size_t{c.seconds} * c.rate));
    }
}

// Fault: a stream of unknown length divided by zero for its bit rate and its
// seek target. It plays whole with length and rate 0; a seek past its end
// fails.
TEST_F(FlacPlugin, StreamOfUnknownLength)
{
    Source source = make_source(44100, 2, 16, 30000);
    std::string path = encode(source, {}, true);
    Played played = play(flac(), path);
    ASSERT_TRUE(played.opened);
    EXPECT_EQ(played.play_time_ms, 0u);
    EXPECT_TRUE(played.samples == expected_16bit(source));

    Played past = play(flac(), path, 1);
    EXPECT_EQ(past.seek_result, -2);

    zb::host::Stream stream(flac());
    std::string error;
    ASSERT_TRUE(stream.open(path, 1, error)) << error;
    EXPECT_EQ(stream.block().bitrate_kbps, 0u);
}

TEST_F(FlacPlugin, TextsFromTheVorbisComments)
{
    Source source = make_source(22050, 1, 16, 2000);
    std::string tagged = encode(source, {"--tag=TITLE=Abcd", "--tag=Artist=An artist whose name runs past thirty",
                                         "--tag=ALBUM=Al", "--tag=genre=Ge", "--tag=DESCRIPTION=De"});
    zb::host::Stream stream(flac());
    std::string error;
    ASSERT_TRUE(stream.open(tagged, 1, error)) << error;
    const Zumbra &block = stream.block();
    EXPECT_EQ(std::string(block.title), "Abcd" + std::string(26, ' '));
    EXPECT_EQ(std::string(block.artist), "An artist whose name runs past");
    EXPECT_EQ(std::string(block.album), "Al" + std::string(28, ' '));
    EXPECT_EQ(std::string(block.genre), "Ge" + std::string(28, ' '));
    EXPECT_EQ(std::string(block.comment), "De" + std::string(28, ' '));
    EXPECT_EQ(block.subsong, 1u);
    EXPECT_EQ(block.stereo_mix, 0u);
    EXPECT_EQ(block.pcm_right, block.pcm_buffer + 2);
    stream.close();

    // Without any of the five names every text is empty, the genre too.
    zb::host::Stream bare(flac());
    ASSERT_TRUE(bare.open(encode(source, {"--tag=OTHER=x"}), 1, error)) << error;
    for (const char *text :
         {bare.block().title, bare.block().artist, bare.block().album, bare.block().genre, bare.block().comment})
        EXPECT_STREQ(text, "");
}

// A cut file plays the frames that arrived, then ends; junk after the
// marker and a missing file are refused with everything released.
TEST_F(FlacPlugin, DamagedFilesEndOrAreRefusedCleanly)
{
    Source source = make_source(44100, 2, 16, 44100);
    std::string path = encode(source, {"--blocksize=4096"});
    Played cut = play(flac(), scratch_copy(path, std::filesystem::file_size(path) / 2));
    ASSERT_TRUE(cut.opened);
    ASSERT_GT(cut.frames(), 4096u);
    ASSERT_LT(cut.frames(), source.frames());
    std::vector<int16_t> whole = expected_16bit(source);
    // The frame at the cut is dropped by its CRC; the frames before it are exact.
    size_t whole_frames = cut.frames() / 4096 * 4096;
    EXPECT_TRUE(std::equal(cut.samples.begin(), cut.samples.begin() + whole_frames * 2, whole.begin()));

    size_t before = hooks::outstanding_allocations();
    std::string junk = zb::test::scratch_file("junk.flac", {'f', 'L', 'a', 'C', 0, 0, 0, 34, 1, 2, 3});
    for (const std::string &refused : {junk, zb::test::scratch_dir() + "/missing.flac"}) {
        zb::host::Stream stream(flac());
        std::string error;
        EXPECT_FALSE(stream.open(refused, 1, error)) << refused;
    }
    EXPECT_EQ(hooks::outstanding_allocations(), before);
}

// A failed allocation at init or anywhere in open releases what was made and
// leaves the block's pointers clear; close is harmless twice.
TEST_F(FlacPlugin, FailedAllocationsReleaseEverything)
{
    const zb::host::Plugin &p = flac();
    std::string path = encode(make_source(22050, 2, 16, 5000));
    size_t before = hooks::outstanding_allocations();
    // The record at init, the sample buffer at open.
    for (size_t nth : {1, 2}) {
        Zumbra block{};
        block.open_mode = 1;
        hooks::fail_allocation(nth);
        bool opened = p.iface->InitPlayer(p.iface, &block, 0) && p.iface->OpenPlayer(p.iface, path.c_str(), &block);
        EXPECT_FALSE(opened) << nth;
        EXPECT_EQ(block.plugin_data, nullptr) << nth;
        EXPECT_EQ(block.pcm_buffer, nullptr) << nth;
        EXPECT_EQ(block.pcm_right, nullptr) << nth;
        p.iface->ClosePlayer(p.iface, &block);
        p.iface->ClosePlayer(p.iface, &block);
        EXPECT_EQ(hooks::outstanding_allocations(), before) << nth;
        hooks::fail_allocation(0);
    }
}

TEST_F(FlacPlugin, SubsongNotification)
{
    const zb::host::Plugin &p = flac();
    Zumbra block{};
    block.subsong = 1;
    EXPECT_EQ(p.iface->DoNotify(p.iface, nullptr, 500, 3), 0u);
    EXPECT_EQ(p.iface->DoNotify(p.iface, &block, 499, 3), 0u);
    EXPECT_EQ(p.iface->DoNotify(p.iface, &block, 501, 3), 0u);
    EXPECT_EQ(block.subsong, 1u);
    EXPECT_EQ(p.iface->DoNotify(p.iface, &block, 500, 3), 1u);
    EXPECT_EQ(block.subsong, 3u);
}

// zbplay plays, seeks and shows the texts.
TEST_F(FlacPlugin, PlaysThroughZbplay)
{
    Source source = make_source(44100, 2, 16, 44100 * 2);
    std::string path = encode(source, {"--tag=TITLE=Through zbplay"});
    std::string out = path + ".wav";
    zb::test::RunResult result = zb::test::run({zb::test::zbplay(), path, "-o", out, "-s", "1"});
    ASSERT_EQ(result.exit_code, 0) << result.out;
    EXPECT_NE(result.out.find("ZB_FLAC.zbplug"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Through zbplay"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("44100 frames"), std::string::npos) << result.out;
}

}  // namespace
