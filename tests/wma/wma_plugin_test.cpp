// The WMA plug-in through the host: files that Debian's ffmpeg encodes at
// set-up from a known tone come back at its pitch, length and level, with
// their texts; the corpus's files play or are refused cleanly.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "host/stream.h"
#include "platform/testing.h"
#include "support/audio.h"
#include "support/corpus.h"
#include "support/plugin_stream.h"
#include "support/run.h"
#include "wma_fixture.h"

namespace {

namespace hooks = zb::platform::testing;
using zb::test::play;
using zb::test::Played;

// The longest WMA frame (2048 samples at 44100 Hz and above).
constexpr size_t kFrameSamples = 2048;

const zb::host::Plugin &wma() { return zb::test::built_plugin("ZB_WMA.zbplug"); }

zb::fixtures::Bytes read_bytes(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    return zb::fixtures::Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Where `decoded` stands against `source`: decoded sample i is source
// sample i + offset, the part of a frame the codec does not give back. The
// offset is the one at which every channel agrees best over 4096 samples
// past the start-up.
size_t codec_offset(const std::vector<int16_t> &source, const std::vector<int16_t> &decoded, uint32_t channels)
{
    constexpr size_t kFrom = 2 * kFrameSamples, kLength = 4096;
    size_t best_offset = 0;
    double best = 0;
    for (size_t offset = 0; offset <= kFrameSamples; ++offset) {
        if ((kFrom + offset + kLength) * channels > source.size() || (kFrom + kLength) * channels > decoded.size())
            break;
        double worst = HUGE_VAL;  // the channels' smallest ratio of signal to error
        for (uint32_t c = 0; c < channels; ++c) {
            double signal = 0, error = 0;
            for (size_t i = kFrom; i < kFrom + kLength; ++i) {
                double want = source[(i + offset) * channels + c];
                double d = decoded[i * channels + c] - want;
                signal += want * want;
                error += d * d;
            }
            worst = std::min(worst, signal / std::max(error, 1e-9));
        }
        if (worst > best) {
            best = worst;
            best_offset = offset;
        }
    }
    return best_offset;
}

class WmaPlugin : public ::testing::Test {
protected:
    void SetUp() override { wma(); }
    void TearDown() override { hooks::reset(); }
};

TEST_F(WmaPlugin, Recognition)
{
    const zb::host::Plugin &p = wma();
    struct Case {
        const char *name;
        std::string header;
        uint32_t answer;
    } const cases[] = {
        {"the ASF header", "\x30\x26\xB2\x75\x8E\x66\xCF\x11", 1},
        {"further on, before any zero byte", "abcdefgh\x30\x26\xB2\x75", 1},
        {"after a zero byte", std::string("ab\0d\x30\x26\xB2\x75", 8), 0},
        {"cut by header_len", "\x30\x26\xB2", 0},
        {"another identifier", "\x30\x26\xB2\x76", 0},
    };
    for (const Case &c : cases) {
        auto *header = reinterpret_cast<const uint8_t *>(c.header.data());
        EXPECT_EQ(zb::test::test_header(p.iface, "x.wma", header, static_cast<uint32_t>(c.header.size()), 0), c.answer)
            << c.name;
    }
    EXPECT_EQ(p.iface->TestPlayer(p.iface, "x.wma", nullptr, 0, 0), 0u);
}

// Both versions at both rates, mono and stereo, a tone of its own in each
// channel: each at its pitch, the source's length within one frame, and the
// whole decode against the source at the codec's offset. A transform coder
// that keeps a lone steady tone transparent leaves its noise far down: 47.8
// to 49.4 dB were measured over every case and channel; 40 dB are asked.
TEST_F(WmaPlugin, TonesComeBackAtTheirPitchLengthAndLevel)
{
    struct Case {
        const char *codec;
        uint32_t rate, channels;
        const char *bit_rate;
    } const cases[] = {
        {"wmav1", 22050, 1, "32k"},  {"wmav2", 22050, 1, "32k"}, {"wmav1", 44100, 2, "128k"},
        {"wmav2", 44100, 2, "128k"}, {"wmav2", 44100, 1, "64k"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " " + std::to_string(c.rate) + " Hz " + std::to_string(c.channels) + " ch");
        std::string path = zb::test::wma_file(c.rate, c.channels, {"-c:a", c.codec, "-b:a", c.bit_rate});
        ASSERT_FALSE(path.empty());
        Played played = play(wma(), path);
        ASSERT_TRUE(played.opened);
        EXPECT_EQ(played.rate, c.rate);
        ASSERT_EQ(played.channels, c.channels);
        double source_frames = c.rate * zb::test::kWmaSeconds;
        EXPECT_NEAR(static_cast<double>(played.frames()), source_frames, kFrameSamples);
        std::vector<int16_t> source = zb::test::wma_source(c.rate, c.channels);
        size_t offset = codec_offset(source, played.samples, c.channels);
        for (uint32_t channel = 0; channel < c.channels; ++channel) {
            SCOPED_TRACE("channel " + std::to_string(channel));
            std::vector<double> decoded = zb::test::channel(played.samples, c.channels, channel);
            EXPECT_NEAR(zb::test::dominant_frequency(decoded, c.rate), zb::test::kWmaToneHz[channel],
                        zb::test::kWmaToneHz[channel] / 1000);
            std::vector<double> want = zb::test::channel(source, c.channels, channel);
            // The decode's last frame closes on an overlap the stream does
            // not hold: it fades out.
            decoded.resize(decoded.size() - kFrameSamples);
            want.erase(want.begin(), want.begin() + static_cast<ptrdiff_t>(offset));
            EXPECT_GT(zb::test::snr_db(want, decoded), 40);
        }
    }
}

// The packets of a video stream in front of the audio stream are not the
// decoder's: the audio plays as it would alone.
TEST_F(WmaPlugin, VideoStreamBeforeTheAudioIsSkipped)
{
    std::string path = zb::test::wma_file(44100, 2,
                                          {"-f", "lavfi", "-i", "testsrc=duration=3:size=64x48:rate=10", "-map", "1:v",
                                           "-map", "0:a", "-c:v", "msmpeg4v2", "-c:a", "wmav2"},
                                          "video.asf");
    ASSERT_FALSE(path.empty());
    Played played = play(wma(), path);
    ASSERT_TRUE(played.opened);
    EXPECT_EQ(played.channels, 2u);
    EXPECT_NEAR(static_cast<double>(played.frames()), 44100.0 * zb::test::kWmaSeconds, kFrameSamples);
    EXPECT_NEAR(zb::test::dominant_frequency(zb::test::channel(played.samples, 2, 1), 44100), zb::test::kWmaToneHz[1],
                zb::test::kWmaToneHz[1] / 1000);
}

TEST_F(WmaPlugin, TextsAndDuration)
{
    std::string long_title(300, 't');
    std::string path =
        zb::test::wma_file(22050, 1,
                           {"-c:a", "wmav2", "-metadata", "title=" + long_title, "-metadata", "artist=Aa", "-metadata",
                            "album=Al", "-metadata", "genre=Ge", "-metadata", "comment=Co"});
    zb::host::Stream stream(wma());
    std::string error;
    ASSERT_TRUE(stream.open(path, 1, error)) << error;
    const Zumbra &block = stream.block();
    EXPECT_EQ(std::string(block.title), long_title.substr(0, 253));
    EXPECT_STREQ(block.artist, "Aa");
    EXPECT_STREQ(block.album, "Al");
    EXPECT_STREQ(block.genre, "Ge");
    EXPECT_STREQ(block.comment, "Co");
    EXPECT_NEAR(block.play_time_ms, 3000.0, 100);
    EXPECT_EQ(block.subsong, 1u);
    EXPECT_EQ(block.pcm_right, block.pcm_buffer + 2);
    stream.close();

    zb::host::Stream bare(wma());
    ASSERT_TRUE(bare.open(zb::test::wma_file(22050, 1, {"-c:a", "wmav2", "-map_metadata", "-1"}), 1, error)) << error;
    for (const char *text : {bare.block().title, bare.block().artist, bare.block().album, bare.block().comment})
        EXPECT_STREQ(text, "");
}

// Seeking lands on the packet at or before the target; past the end the
// stream ends.
TEST_F(WmaPlugin, Seeking)
{
    std::string path = zb::test::wma_file(44100, 2, {"-c:a", "wmav2"});
    Played whole = play(wma(), path);
    Played sought = play(wma(), path, 2);
    EXPECT_EQ(sought.seek_result, 2);
    EXPECT_LE(sought.frames(), whole.frames() - 2 * 44100 + 8 * kFrameSamples);
    EXPECT_GE(sought.frames(), whole.frames() - 2 * 44100);
    Played past = play(wma(), path, 1000);
    EXPECT_EQ(past.seek_result, 1000);
    EXPECT_EQ(past.frames(), 0u);
}

// Fault: the seek result was not checked. A file whose data ends after its
// header gives the demuxer nothing to seek to: -2, and the stream stays
// where it was (at its end).
TEST_F(WmaPlugin, FailedSeekReturnsMinusTwo)
{
    zb::fixtures::Bytes bytes = read_bytes(zb::test::wma_file(44100, 2, {"-c:a", "wmav2"}));
    // The data object's identifier, and its 50-byte header.
    const uint8_t data_object[] = {0x36, 0x26, 0xB2, 0x75};
    auto at = std::search(bytes.begin(), bytes.end(), std::begin(data_object), std::end(data_object));
    ASSERT_NE(at, bytes.end());
    bytes.erase(at + 50, bytes.end());
    zb::host::Stream stream(wma());
    std::string error;
    ASSERT_TRUE(stream.open(zb::test::scratch_file("header-only.wma", bytes), 1, error)) << error;
    EXPECT_EQ(stream.seek(1), -2);
    std::vector<int16_t> samples;
    EXPECT_EQ(stream.decode(samples), 0);
}

// Fault: a stream of 0 channels or a rate of 0 was opened. The header's
// channel count or rate made 0: refused, with everything released.
TEST_F(WmaPlugin, ZeroChannelsOrRateAreRefused)
{
    std::string path = zb::test::wma_file(44100, 2, {"-c:a", "wmav2"});
    zb::fixtures::Bytes bytes = read_bytes(path);
    // The stream's format record: tag 0x0161, 2 channels, 44100 Hz.
    const uint8_t format[] = {0x61, 0x01, 0x02, 0x00, 0x44, 0xAC, 0x00, 0x00};
    auto at = std::search(bytes.begin(), bytes.end(), std::begin(format), std::end(format));
    ASSERT_NE(at, bytes.end());
    size_t offset = static_cast<size_t>(at - bytes.begin());
    for (size_t field : {offset + 2, offset + 4}) {
        zb::fixtures::Bytes patched = bytes;
        for (size_t i = field; i < field + 2; ++i)
            patched[i] = 0;
        size_t before = hooks::outstanding_allocations();
        EXPECT_FALSE(play(wma(), zb::test::scratch_file("zero.wma", patched)).opened) << field - offset;
        EXPECT_EQ(hooks::outstanding_allocations(), before);
    }
}

// A file cut in the middle plays what is there and ends.
TEST_F(WmaPlugin, CutFileEnds)
{
    zb::fixtures::Bytes bytes = read_bytes(zb::test::wma_file(44100, 2, {"-c:a", "wmav2"}));
    bytes.resize(bytes.size() / 2);
    Played cut = play(wma(), zb::test::scratch_file("cut.wma", bytes));
    ASSERT_TRUE(cut.opened);
    EXPECT_GT(cut.frames(), 44100u / 2);
    EXPECT_LT(cut.frames(), 44100u * 2);
}

// Fault: FFmpeg read the start of `Art: x.wma` as a protocol and refused the
// file. A name that begins with letters and a ':' is a file, also where it
// reaches the plug-in as it is, relative to the current folder: each plays
// its first slice as the plain name does.
TEST_F(WmaPlugin, NamesThatReadAsProtocolsAreFiles)
{
    const zb::host::Plugin &p = wma();
    std::string plain = zb::test::wma_file(22050, 1, {"-c:a", "wmav2"});
    ASSERT_FALSE(plain.empty());
    auto first_slice = [&](const std::string &path) {
        std::vector<int16_t> slice;
        Zumbra block{};
        block.open_mode = 1;
        if (p.iface->InitPlayer(p.iface, &block, 0) && p.iface->OpenPlayer(p.iface, path.c_str(), &block)) {
            int32_t frames = p.iface->DecodeFramePlayer(p.iface, &block, nullptr);
            if (frames > 0)
                slice.assign(block.pcm_buffer, block.pcm_buffer + frames * block.channel_count);
        }
        p.iface->ClosePlayer(p.iface, &block);
        return slice;
    };
    std::vector<int16_t> expected = first_slice(plain);
    ASSERT_FALSE(expected.empty());
    std::string folder = std::filesystem::path(plain).parent_path().string();
    zb::test::CurrentFolder here(folder);
    for (const char *name : {"Art: x.wma", "http: x.wma", "pipe: 1.wma", "file: x.wma"}) {
        SCOPED_TRACE(name);
        std::filesystem::copy_file(plain, name);
        EXPECT_EQ(first_slice(name), expected);
    }
}

// Fault: the contexts were not freed on every failure path. A failed
// allocation of the record at init or of the sample buffer at open (after
// the file and its decoder are open) releases everything; the sanitizer
// build checks FFmpeg's own memory.
TEST_F(WmaPlugin, FailedAllocationsReleaseEverything)
{
    const zb::host::Plugin &p = wma();
    std::string path = zb::test::wma_file(22050, 1, {"-c:a", "wmav1"});
    size_t before = hooks::outstanding_allocations();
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
        EXPECT_EQ(hooks::outstanding_allocations(), before) << nth;
        hooks::fail_allocation(0);
    }
}

// Every WMA version 1 or 2 file of the corpus plays; the Pro and Lossless
// ones are refused, the damaged one is refused or ends. The manifest names
// each file's format tag.
TEST_F(WmaPlugin, CorpusFilesPlayOrAreRefused)
{
    std::optional<std::vector<zb::test::ManifestEntry>> entries = zb::test::manifest_entries("wma");
    ZB_REQUIRE_CORPUS(entries.has_value(), "the manifest");
    for (const auto &[file, path, line] : *entries) {
        SCOPED_TRACE(path);
        ZB_REQUIRE_CORPUS_FILE(path);
        bool version_1_or_2 =
            line.find("fmt=0x0160") != std::string::npos || line.find("fmt=0x0161") != std::string::npos;
        bool damaged = line.find("malformed") != std::string::npos;
        size_t before = hooks::outstanding_allocations();
        Played played = play(wma(), path);
        EXPECT_EQ(hooks::outstanding_allocations(), before);
        if (!version_1_or_2) {
            EXPECT_FALSE(played.opened);
        } else if (!damaged) {
            EXPECT_TRUE(played.opened);
        }
        if (played.opened && played.play_time_ms) {
            EXPECT_LE(played.frames(), uint64_t{played.play_time_ms} * played.rate / 1000 + kFrameSamples);
        }
    }
    EXPECT_FALSE(entries->empty());
}

// zbplay plays, seeks and shows the texts.
TEST_F(WmaPlugin, PlaysThroughZbplay)
{
    std::string path = zb::test::wma_file(44100, 2, {"-c:a", "wmav2", "-metadata", "title=Through zbplay"});
    zb::test::RunResult result = zb::test::run({zb::test::zbplay(), path, "-o", path + ".wav", "-s", "1"});
    ASSERT_EQ(result.exit_code, 0) << result.out;
    EXPECT_NE(result.out.find("ZB_WMA.zbplug"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Through zbplay"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("failed"), std::string::npos) << result.out;
}

}  // namespace
