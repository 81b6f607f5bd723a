// The WAVE plug-in's operations: recognition, the chunk walk, frame counts,
// slices, seeking, and the faults in sizes and positioning it guards against.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>

#include "fixtures/sample_encoders.h"
#include "fixtures/wave_file.h"
#include "host/stream.h"
#include "platform/testing.h"
#include "wave_plugin.h"

namespace {

namespace hooks = zb::platform::testing;
using zb::fixtures::Bytes;
using zb::fixtures::Chunk;
using zb::fixtures::Endian;
using zb::fixtures::wave_fmt_body;
using zb::fixtures::WaveFormat;
using zb::test::play;
using zb::test::scratch_file;
using zb::test::wave;

// A ramp, so that every frame of a slice can be found again.
std::vector<int16_t> ramp(size_t count)
{
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = static_cast<int16_t>(i * 7);
    return samples;
}

WaveFormat pcm16(uint16_t channels, uint32_t rate)
{
    return {1, channels, rate, static_cast<uint16_t>(2 * channels), 16, {}};
}

Bytes le32(uint32_t value)
{
    Bytes out;
    zb::fixtures::put_le(out, value, 4);
    return out;
}

class WavePlugin : public ::testing::Test {
protected:
    // Loading the plug-ins allocates: done before any test counts allocations.
    void SetUp() override { wave(); }
    void TearDown() override { hooks::reset(); }
};

TEST_F(WavePlugin, RecognisesByMagicOrByExtension)
{
    Bytes riff = zb::fixtures::wave_pcm16({0, 0}, 1, 8000);
    Bytes other(riff);
    memcpy(other.data() + 8, "AVI ", 4);
    Bytes few(riff.begin(), riff.begin() + 11);
    struct Case {
        const char *name;
        const Bytes &header;
        uint32_t answer;
    } const cases[] = {
        {"x.bin", riff, 1},                      // the magic decides, whatever the name
        {"x.wav", other, 0},                     // twelve bytes that are not RIFF/WAVE: refused despite the name
        {"x.WAV", few, 1},                       // fewer than twelve: the extension, case ignored
        {"x.wave", few, 0},    {"wav", few, 0},  // no dot
        {"dir.wav/x", few, 0},                   // the last dot's part is ".wav/x"
    };
    for (const Case &c : cases)
        EXPECT_EQ(zb::test::test_answer(wave(), c.name, c.header), c.answer) << c.name;
}

// Fault: a null path or header was read.
TEST_F(WavePlugin, NullPathOrHeaderAnswersZero)
{
    const zb::host::Plugin &p = wave();
    Bytes riff = zb::fixtures::wave_pcm16({0, 0}, 1, 8000);
    EXPECT_EQ(p.iface->TestPlayer(p.iface, nullptr, riff.data(), 12, 12), 0u);
    EXPECT_EQ(p.iface->TestPlayer(p.iface, "x.wav", nullptr, 0, 0), 0u);
}

TEST_F(WavePlugin, OpenFillsTheBlock)
{
    for (uint16_t channels : {1, 2}) {
        std::string path = scratch_file("x.wav", zb::fixtures::wave_pcm16(ramp(4000u * channels), channels, 8000));
        zb::host::Stream stream(wave());
        std::string error;
        ASSERT_TRUE(stream.open(path, 1, error)) << error;
        const Zumbra &b = stream.block();
        EXPECT_EQ(b.frequency, 8000u);
        EXPECT_EQ(b.channel_count, channels);
        EXPECT_EQ(b.play_time_ms, 500u);
        EXPECT_EQ(b.bytes_per_sample, 2u);
        EXPECT_EQ(b.stereo_mix, 25u);
        EXPECT_EQ(b.interleaved, 1u);
        EXPECT_EQ(b.subsong, 0u);
        EXPECT_STREQ(b.title, "");
        EXPECT_EQ(b.pcm_right, channels == 2 ? b.pcm_buffer + 1 : nullptr);
    }
}

TEST_F(WavePlugin, ChunkWalk)
{
    std::vector<int16_t> source = ramp(1000);
    Bytes data = zb::fixtures::pcm_bytes(source, 2, Endian::Little);
    Bytes fmt = wave_fmt_body(pcm16(1, 8000));
    Bytes fmt18 = fmt;
    zb::fixtures::put_le(fmt18, 22, 2);  // a stored extra size that the chunk does not have
    Bytes odd = {1, 2, 3};
    struct Case {
        const char *what;
        std::vector<Chunk> chunks;
    } const cases[] = {
        {"16-byte fmt", {{"fmt ", fmt}, {"data", data}}},
        {"18-byte fmt whose stored extra size is wrong", {{"fmt ", fmt18}, {"data", data}}},
        {"odd chunk skipped with its pad byte", {{"fmt ", fmt}, {"LIST", odd}, {"data", data}}},
        {"unknown chunk before fmt", {{"junk", odd}, {"fmt ", fmt}, {"data", data}}},
        {"chunks after data are never read", {{"fmt ", fmt}, {"data", data}, {"LIST", Bytes(100, 0x77)}}},
        {"fact after data is never reached", {{"fmt ", fmt}, {"data", data}, {"fact", le32(10)}}},
    };
    for (const Case &c : cases) {
        zb::test::Played played = play(wave(), scratch_file("x.wav", zb::fixtures::riff_wave(c.chunks)));
        ASSERT_TRUE(played.opened) << c.what;
        EXPECT_EQ(played.samples, source) << c.what;
        EXPECT_EQ(played.play_time_ms, 125u) << c.what;
    }
}

// Fault: the extensible header (tag 0xFFFE), which current tools write for
// everything wider than 16 bits and for many 16-bit files too, was refused.
// The coding its GUID names decodes the same data as under a plain header.
TEST_F(WavePlugin, ExtensibleHeaderDecodesAsThePlainOne)
{
    std::mt19937 random(26);
    auto bytes = [&](size_t count) {
        Bytes out(count);
        for (uint8_t &b : out)
            b = static_cast<uint8_t>(random());
        return out;
    };
    Bytes floats;
    for (int i = 0; i < 3000; ++i)
        zb::fixtures::put_le(floats, std::bit_cast<uint32_t>(static_cast<float>(0.9 * sin(i * 0.05))), 4);
    struct Case {
        const char *what;
        uint16_t tag, channels, bits, valid_bits;
        uint32_t channel_mask;
        Bytes data;
    } const cases[] = {
        {"16-bit stereo PCM", 1, 2, 16, 16, 0x3, bytes(4 * 3000)},
        {"24-bit stereo PCM of 20 valid bits", 1, 2, 24, 20, 0x3, bytes(6 * 3000)},
        {"32-bit mono float", 3, 1, 32, 32, 0x4, floats},
        {"stereo mu-law", 7, 2, 8, 8, 0x3, bytes(2 * 3000)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto block_align = static_cast<uint16_t>(c.bits / 8 * c.channels);
        WaveFormat plain = {c.tag, c.channels, 44100, block_align, c.bits, {}};
        WaveFormat extensible = plain;
        extensible.tag = 0xFFFE;
        extensible.extra = zb::fixtures::wave_extensible_extra(c.tag, c.valid_bits, c.channel_mask);
        zb::test::Played expected = play(wave(), scratch_file("plain.wav", zb::fixtures::wave_file(plain, c.data)));
        zb::test::Played played = play(wave(), scratch_file("ext.wav", zb::fixtures::wave_file(extensible, c.data)));
        ASSERT_TRUE(expected.opened);
        ASSERT_TRUE(played.opened);
        EXPECT_EQ(played.samples.size(), c.data.size() / (c.bits / 8));
        EXPECT_TRUE(played.samples == expected.samples);
        EXPECT_EQ(played.play_time_ms, expected.play_time_ms);
        EXPECT_EQ(played.channels, c.channels);
    }
}

TEST_F(WavePlugin, RefusedFiles)
{
    Bytes data = zb::fixtures::pcm_bytes(ramp(100), 2, Endian::Little);
    Bytes fmt = wave_fmt_body(pcm16(1, 8000));
    auto with_fmt = [&](WaveFormat format) { return zb::fixtures::wave_file(format, data); };
    auto cut = [](Bytes bytes, size_t size) {
        bytes.resize(size);
        return bytes;
    };
    Bytes whole = zb::fixtures::wave_file(pcm16(1, 8000), data);
    Bytes not_wave = whole;
    memcpy(not_wave.data() + 8, "WAVX", 4);
    Bytes fmt15(fmt.begin(), fmt.end() - 1);
    Bytes fmt17 = fmt;
    fmt17.push_back(0);
    auto ext_of = [](uint16_t tag) { return zb::fixtures::wave_extensible_extra(tag, 16, 0x4); };
    Bytes extensible = ext_of(1);
    Bytes unknown_guid = extensible;
    unknown_guid[20] ^= 0x01;  // the GUID's last byte
    Bytes extra_size_21 = extensible;
    extra_size_21[0] = 21;
    struct Case {
        const char *what;
        Bytes file;
    } const cases[] = {
        {"shorter than the RIFF header", cut(whole, 11)},
        {"not WAVE", not_wave},
        {"fmt below 16 bytes", zb::fixtures::riff_wave({{"fmt ", fmt15}, {"data", data}})},
        {"fmt of 17 bytes", zb::fixtures::riff_wave({{"fmt ", fmt17}, {"data", data}})},
        {"fmt cut short", cut(whole, 12 + 8 + 10)},
        {"chunk header cut short before data", cut(whole, 12 + 8 + 16 + 4)},
        {"no data chunk", zb::fixtures::riff_wave({{"fmt ", fmt}})},
        {"data before fmt", zb::fixtures::riff_wave({{"data", data}, {"fmt ", fmt}})},
        {"fact of 3 bytes", zb::fixtures::riff_wave({{"fmt ", fmt}, {"fact", {1, 0, 0}}, {"data", data}})},
        {"fact cut short", cut(zb::fixtures::riff_wave({{"fmt ", fmt}, {"fact", le32(1)}}), 12 + 24 + 8 + 2)},
        {"unknown format tag", with_fmt({0x1234, 1, 8000, 2, 16, {}})},
        {"extensible of an unknown GUID", with_fmt({0xFFFE, 1, 8000, 2, 16, unknown_guid})},
        {"extensible with an extra size of 21", with_fmt({0xFFFE, 1, 8000, 2, 16, extra_size_21})},
        {"extensible chunk too short", with_fmt({0xFFFE, 1, 8000, 2, 16, cut(extensible, 21)})},
        {"extensible naming itself", with_fmt({0xFFFE, 1, 8000, 2, 16, ext_of(0xFFFE)})},
        {"extensible naming an unknown tag", with_fmt({0xFFFE, 1, 8000, 2, 16, ext_of(0x1234)})},
        {"extensible of three channels", with_fmt({0xFFFE, 3, 8000, 6, 16, ext_of(1)})},
        {"three channels", with_fmt({1, 3, 8000, 6, 16, {}})},
        {"zero channels", with_fmt({1, 0, 8000, 2, 16, {}})},
        {"rate zero", with_fmt({1, 1, 0, 2, 16, {}})},
        {"PCM of 0 bits", with_fmt({1, 1, 8000, 2, 0, {}})},
        {"float with extra bytes", with_fmt({3, 1, 8000, 4, 32, {2, 0, 0, 0}})},
        {"float of 16 bits", with_fmt({3, 1, 8000, 2, 16, {}})},
        {"A-law of 16 bits", with_fmt({6, 1, 8000, 2, 16, {}})},
        {"GSM in stereo", with_fmt({0x31, 2, 8000, 65, 0, {2, 0, 0x40, 1}})},
    };
    for (const Case &c : cases) {
        size_t before = hooks::outstanding_allocations();
        EXPECT_FALSE(play(wave(), scratch_file("x.wav", c.file)).opened) << c.what;
        EXPECT_EQ(hooks::outstanding_allocations(), before) << c.what << ": a refused open frees what it made";
    }
}

TEST_F(WavePlugin, RefusesAChunkThatSkipsPastTheEnd)
{
    Bytes file = zb::fixtures::riff_wave({{"fmt ", wave_fmt_body(pcm16(1, 8000))}, {"LIST", {}}});
    memcpy(file.data() + file.size() - 4, le32(1000).data(), 4);  // the LIST chunk claims 1000 bytes
    EXPECT_FALSE(play(wave(), scratch_file("x.wav", file)).opened);
}

// The fact count stands when it is within one block below what the data
// holds; otherwise the data decides.
TEST_F(WavePlugin, FactCountWindow)
{
    // 65-byte GSM blocks of 320 frames: 10 blocks hold 3200 frames.
    WaveFormat gsm{0x31, 1, 8000, 65, 0, {2, 0, 0x40, 0x01}};
    Bytes data(650, 0);
    struct Case {
        std::optional<uint32_t> fact;
        uint32_t frames;
    } const cases[] = {
        {std::nullopt, 3200}, {0u, 3200}, {3190u, 3190}, {2880u, 2880}, {2879u, 3200}, {3201u, 3200},
    };
    for (const Case &c : cases) {
        zb::test::Played played = play(wave(), scratch_file("x.wav", zb::fixtures::wave_file(gsm, data, c.fact)));
        ASSERT_TRUE(played.opened);
        EXPECT_EQ(played.frames(), c.frames) << "fact " << c.fact.value_or(~0u);
        EXPECT_EQ(played.play_time_ms, c.frames / 8) << "fact " << c.fact.value_or(~0u);
    }
}

TEST_F(WavePlugin, HalfASecondPlaysInOneSlice)
{
    std::vector<int16_t> source = ramp(2 * 22050);
    zb::test::Played played = play(wave(), scratch_file("x.wav", zb::fixtures::wave_pcm16(source, 2, 44100)));
    ASSERT_TRUE(played.opened);
    EXPECT_EQ(played.slices, std::vector<int32_t>{22050});
    EXPECT_EQ(played.samples, source);
}

TEST_F(WavePlugin, SlicesAreAboutOneSecond)
{
    std::vector<int16_t> source = ramp(8000 * 5 / 2);
    zb::test::Played played = play(wave(), scratch_file("x.wav", zb::fixtures::wave_pcm16(source, 1, 8000)));
    EXPECT_EQ(played.slices, (std::vector<int32_t>{8000, 8000, 4000}));
    EXPECT_EQ(played.samples, source);
}

TEST_F(WavePlugin, SeekLandsOnTheBlockOfTheSecond)
{
    std::vector<int16_t> source = ramp(8000 * 3);
    std::string path = scratch_file("x.wav", zb::fixtures::wave_pcm16(source, 1, 8000));
    for (uint32_t seconds : {0u, 1u, 2u}) {
        zb::test::Played played = play(wave(), path, seconds);
        EXPECT_EQ(played.seek_result, static_cast<int32_t>(seconds));
        EXPECT_EQ(played.samples, std::vector<int16_t>(source.begin() + seconds * 8000, source.end())) << seconds;
    }
    for (uint32_t seconds : {3u, 4u, 0xFFFFFFFFu}) {
        zb::test::Played played = play(wave(), path, seconds);
        EXPECT_EQ(played.seek_result, static_cast<int32_t>(seconds));
        EXPECT_TRUE(played.samples.empty()) << "seeking to " << seconds << " s ends the stream at the next decode";
    }
}

// Fault: a failed positioning was not noticed; the next decode then read
// from wherever the file was and counted blocks from the wrong place.
TEST_F(WavePlugin, FailedSeekReturnsMinusTwoAndKeepsThePlace)
{
    std::vector<int16_t> source = ramp(8000 * 3);
    zb::host::Stream stream(wave());
    std::string error;
    ASSERT_TRUE(stream.open(scratch_file("x.wav", zb::fixtures::wave_pcm16(source, 1, 8000)), 1, error));
    std::vector<int16_t> samples;
    ASSERT_EQ(stream.decode(samples), 8000);
    hooks::fail_file_operation(hooks::FileOp::Seek, 1);
    EXPECT_EQ(stream.seek(0), -2);
    while (stream.decode(samples) > 0) {
    }
    EXPECT_EQ(samples, source) << "the stream goes on where it was";
}

// Fault: a data size of 2 GiB or more was taken as negative, and the frame
// count and play time overflowed 32 bits.
// Fault: the frame count came from the data chunk's declared size alone, so
// a file of one second whose size was damaged played ten hours (or 828
// minutes past 2 GiB). The data now ends where the file does; the play time
// stays the declared one, so that the player names the file as cut, unless
// the size is the one that says "unknown".
TEST_F(WavePlugin, DamagedDataSizeIsClippedToTheFile)
{
    Bytes file = zb::fixtures::wave_file({1, 1, 48000, 1, 8, {}}, Bytes(48000, 0x80));
    const struct {
        uint32_t declared;
        uint32_t play_time_ms;
    } cases[] = {{1728000000u, 36000000u}, {0x90000000u, 50331648u}, {0xFFFFFFFFu, 1000u}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.declared);
        memcpy(file.data() + file.size() - 48000 - 4, le32(c.declared).data(), 4);
        zb::test::Played played = play(wave(), scratch_file("x.wav", file));
        ASSERT_TRUE(played.opened);
        EXPECT_EQ(played.play_time_ms, c.play_time_ms);
        EXPECT_EQ(played.frames(), 48000u);
    }
}

// Fault: a slice whose bytes did not all arrive was dropped whole, so a cut
// file lost up to a second at its end.
TEST_F(WavePlugin, CutFilePlaysTheWholeBlocksThatArrived)
{
    std::vector<int16_t> source = ramp(2 * 12000);
    Bytes file = zb::fixtures::wave_pcm16(source, 2, 8000);
    file.resize(file.size() - 4 * 500 - 3);  // 500 frames and 3 bytes of another one lost
    zb::test::Played played = play(wave(), scratch_file("x.wav", file));
    ASSERT_TRUE(played.opened);
    EXPECT_EQ(played.play_time_ms, 1500u) << "the 12000 frames that the header states";
    ASSERT_EQ(played.frames(), 12000u - 501u);
    EXPECT_EQ(played.samples, std::vector<int16_t>(source.begin(), source.begin() + 2 * 11499));
    EXPECT_EQ(played.slices, (std::vector<int32_t>{8000, 3499}));
}

// Fault: the slice was sized from the file's rate alone, so a huge rate made
// a giant buffer (or an overflowed, too small one).
TEST_F(WavePlugin, HugeRateKeepsTheSliceSmall)
{
    std::vector<int16_t> source = ramp(2 * 3000000);
    zb::test::Played played = play(wave(), scratch_file("x.wav", zb::fixtures::wave_pcm16(source, 2, 0xFFFFFFFFu)));
    ASSERT_TRUE(played.opened);
    EXPECT_EQ(played.samples, source);
    EXPECT_GT(played.slices.size(), 1u);
    for (int32_t frames : played.slices)
        EXPECT_LE(frames * 4, 4 << 20) << "a slice stays within 4 MiB";
}

// Fault: a second "fmt " chunk replaced the first without releasing it or
// the first coding's state.
TEST_F(WavePlugin, SecondFmtChunkReleasesTheFirst)
{
    std::vector<int16_t> source = ramp(1000);
    Bytes gsm = wave_fmt_body({0x31, 1, 8000, 65, 0, {2, 0, 0x40, 0x01}});
    Bytes pcm = wave_fmt_body(pcm16(1, 8000));
    Bytes file = zb::fixtures::riff_wave(
        {{"fmt ", gsm}, {"fmt ", gsm}, {"fmt ", pcm}, {"data", zb::fixtures::pcm_bytes(source, 2, Endian::Little)}});
    size_t before = hooks::outstanding_allocations();
    zb::host::Stream stream(wave());
    std::string error;
    ASSERT_TRUE(stream.open(scratch_file("x.wav", file), 1, error)) << error;
    // The record, the format copy, the read buffer and the samples.
    EXPECT_EQ(hooks::outstanding_allocations(), before + 4);
    std::vector<int16_t> samples;
    while (stream.decode(samples) > 0) {
    }
    EXPECT_EQ(samples, source) << "the last fmt chunk decides";
    stream.close();
    EXPECT_EQ(hooks::outstanding_allocations(), before);
}

TEST_F(WavePlugin, EveryAllocationFailureIsCleanedUp)
{
    Bytes gsm = zb::fixtures::wave_file({0x31, 1, 8000, 65, 0, {2, 0, 0x40, 0x01}}, Bytes(650, 0));
    std::string path = scratch_file("x.wav", gsm);
    size_t before = hooks::outstanding_allocations();
    bool opened = false;
    for (size_t nth = 1; !opened && nth < 20; ++nth) {
        hooks::fail_allocation(nth);
        zb::host::Stream stream(wave());
        std::string error;
        opened = stream.open(path, 1, error);
        hooks::fail_allocation(0);
        if (!opened) {
            EXPECT_EQ(stream.block().plugin_data, nullptr) << nth;
            EXPECT_EQ(stream.block().pcm_buffer, nullptr) << nth;
        }
        stream.close();
        EXPECT_EQ(hooks::outstanding_allocations(), before) << "allocation " << nth;
    }
    EXPECT_TRUE(opened);
}

}  // namespace
