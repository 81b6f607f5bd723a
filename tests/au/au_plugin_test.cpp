// The AU plug-in: recognition, the header, every encoding of its table, data
// sizes, slices, seeking, the faults it guards against, and AU files made by
// ffmpeg and sox and the corpus, played through zbplay.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "fixtures/au_file.h"
#include "fixtures/sample_encoders.h"
#include "host/stream.h"
#include "platform/testing.h"
#include "support/corpus.h"
#include "support/plugin_stream.h"
#include "support/run.h"
#include "support/test_paths.h"
#include "tone_check.h"

namespace {

namespace hooks = zb::platform::testing;
using zb::fixtures::AuFormat;
using zb::fixtures::Bytes;
using zb::fixtures::Endian;
using zb::test::play;
using zb::test::scratch_file;

const zb::host::Plugin &au() { return zb::test::built_plugin("ZB_AU.zbplug"); }

AuFormat format(uint32_t encoding, uint32_t channels = 1, uint32_t rate = 8000)
{
    AuFormat f;
    f.encoding = encoding;
    f.channels = channels;
    f.rate = rate;
    return f;
}

// Neighbouring samples always differ, so a result shifted by one sample can't match. Values wrap
// at 16 bits: index 4681 gives 32767, index 4682 gives 32774, stored as -32762.
std::vector<int16_t> ramp(size_t count)
{
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = static_cast<int16_t>(i * 7);
    return samples;
}

Bytes pcm16(const std::vector<int16_t> &samples) { return zb::fixtures::pcm_bytes(samples, 2, Endian::Big); }

class AuPlugin : public ::testing::Test {
protected:
    // Loading the plug-ins allocates: done before any test counts allocations.
    void SetUp() override { au(); }
    // Runs after a failed assertion too, so a failure armed by one test but not used up can't hit
    // the next.
    void TearDown() override { hooks::reset(); }
};

TEST_F(AuPlugin, RecognisesByMagicOrByExtension)
{
    // With four bytes the magic alone decides: .snd passes as x.bin, .snx is refused despite the
    // .au name. Three bytes are too few for it, so the extension decides, in upper or lower case.
    Bytes snd = {'.', 's', 'n', 'd'};
    Bytes other = {'.', 's', 'n', 'x'};
    Bytes few = {'.', 's', 'n'};
    struct Case {
        const char *name;
        const Bytes &header;
        uint32_t answer;
    } const cases[] = {
        {"x.bin", snd, 1}, {"x.au", other, 0}, {"x.AU", few, 1}, {"x.snd", few, 0}, {"au", few, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(zb::test::test_answer(au(), c.name, c.header), c.answer) << c.name;
    // Fault: a null path or header was read.
    const zb::host::Plugin &p = au();
    // A missing path is refused even with the right magic, and a missing header even with the .au
    // extension.
    EXPECT_EQ(p.iface->TestPlayer(p.iface, nullptr, snd.data(), 4, 4), 0u);
    EXPECT_EQ(p.iface->TestPlayer(p.iface, "x.au", nullptr, 0, 0), 0u);
}

TEST_F(AuPlugin, EveryEncodingOfTheTable)
{
    // 3000 stereo frames at 8000 Hz last the 375 ms checked below. The two channels carry
    // different tones, so swapping them would show.
    std::vector<int16_t> source =
        zb::fixtures::interleave(zb::fixtures::sine(440, 8000, 3000, 0.9), zb::fixtures::sine(1000, 8000, 3000, 0.6));
    std::vector<double> values(source.begin(), source.end());
    for (double &v : values)
        v /= 32768.0;
    // One byte a sample keeps just the high half: 0x1234 comes back as 0x1200, and -1 as -256.
    std::vector<int16_t> high_bytes = source;
    for (int16_t &s : high_bytes)
        s = static_cast<int16_t>(s & 0xFF00);
    // Floats are scaled by 32767, not 32768, and cut toward zero: 16384 is stored as 0.5, which
    // gives 16383.5 and then 16383. The division above is exact even in float, so encodings 6 and
    // 7 expect the same numbers.
    std::vector<int16_t> truncated(source.size());
    for (size_t i = 0; i < source.size(); ++i)
        truncated[i] = static_cast<int16_t>(std::trunc(static_cast<float>(values[i]) * 32767.0));
    std::vector<int16_t> truncated_double(source.size());
    for (size_t i = 0; i < source.size(); ++i)
        truncated_double[i] = static_cast<int16_t>(std::trunc(values[i] * 32767.0));
    struct Case {
        uint32_t encoding;
        Bytes data;
        const std::vector<int16_t> &expected;
    } const cases[] = {
        {2, zb::fixtures::pcm_bytes(source, 1, Endian::Big), high_bytes},
        {3, zb::fixtures::pcm_bytes(source, 2, Endian::Big), source},
        {4, zb::fixtures::pcm_bytes(source, 3, Endian::Big), source},
        {5, zb::fixtures::pcm_bytes(source, 4, Endian::Big), source},
        {6, zb::fixtures::float_bytes(values, 4, Endian::Big), truncated},
        {7, zb::fixtures::float_bytes(values, 8, Endian::Big), truncated_double},
    };
    for (const Case &c : cases) {
        zb::test::Played played =
            play(au(), scratch_file("x.au", zb::fixtures::au_file(format(c.encoding, 2), c.data)));
        ASSERT_TRUE(played.opened) << c.encoding;
        EXPECT_EQ(played.samples, c.expected) << "encoding " << c.encoding;
        EXPECT_EQ(played.play_time_ms, 375u);
    }
    for (uint32_t encoding : {1u, 27u}) {
        Bytes data = encoding == 1 ? zb::fixtures::ulaw_bytes(source) : zb::fixtures::alaw_bytes(source);
        zb::test::Played played = play(au(), scratch_file("x.au", zb::fixtures::au_file(format(encoding, 2), data)));
        ASSERT_TRUE(played.opened) << encoding;
        ASSERT_EQ(played.samples.size(), source.size());
        // Both laws lose bits in steps that grow with the level, so the tolerance is a sixteenth
        // of the sample but at least 16: 8000 may be off by 500, 100 by 16.
        for (size_t i = 0; i < source.size(); ++i)
            ASSERT_LE(std::abs(played.samples[i] - source[i]), std::max(16, std::abs(source[i]) / 16))
                << "encoding " << encoding << " sample " << i;
    }
}

TEST_F(AuPlugin, WorkedValues)
{
    // Signed 8-bit samples become the high byte: 0x7F gives 127 x 256 = 32512. The 24-bit 0x123456
    // drops its low byte. In mu-law 0x00 is the most negative value, not silence, and A-law comes
    // no nearer to zero than 8 and -8. -1.0 gives -32767, while -1.5 gives -49150.5 and is held at
    // -32768.
    struct Case {
        uint32_t encoding;
        Bytes data;
        std::vector<int16_t> expected;
    } const cases[] = {
        {2, {0x80, 0x7F, 0x00}, {-32768, 32512, 0}},
        {4, {0x12, 0x34, 0x56}, {0x1234}},
        {1, {0xFF, 0x00, 0x80}, {0, -32124, 32124}},
        {27, {0xD5, 0x55}, {8, -8}},
        // Fault: floats beyond ±1.0 wrapped around instead of saturating.
        {6,
         zb::fixtures::float_bytes({1.0, -1.0, 0.5, 1.5, -1.5}, 4, Endian::Big),
         {32767, -32767, 16383, 32767, -32768}},
        {7, zb::fixtures::float_bytes({std::numeric_limits<double>::quiet_NaN(), 3.0}, 8, Endian::Big), {0, 32767}},
    };
    for (const Case &c : cases) {
        zb::test::Played played = play(au(), scratch_file("x.au", zb::fixtures::au_file(format(c.encoding), c.data)));
        EXPECT_EQ(played.samples, c.expected) << "encoding " << c.encoding;
    }
}

TEST_F(AuPlugin, OpenFillsTheBlock)
{
    zb::host::Stream stream(au());
    std::string error;
    ASSERT_TRUE(
        stream.open(scratch_file("x.au", zb::fixtures::au_file(format(3, 1, 11025), pcm16(ramp(11025)))), 1, error));
    const Zumbra &b = stream.block();
    EXPECT_EQ(b.frequency, 11025u);
    EXPECT_EQ(b.channel_count, 1u);
    EXPECT_EQ(b.play_time_ms, 1000u);
    EXPECT_EQ(b.stereo_mix, 25u);
    EXPECT_EQ(b.interleaved, 1u);
    EXPECT_EQ(b.pcm_right, b.pcm_buffer + 1) << "also for mono";
    EXPECT_STREQ(b.comment, "");
}

TEST_F(AuPlugin, DataOffsetAndSize)
{
    // An offset below the header is read as 24.
    Bytes file = zb::fixtures::au_file(format(3), pcm16(ramp(100)));
    // Bytes 4 to 7 hold the data offset, high byte first; clearing the last turns 24 into 0. Taken
    // as it stands, that offset would play the header as 12 samples.
    file[7] = 0;
    EXPECT_EQ(play(au(), scratch_file("x.au", file)).samples, ramp(100));

    // The file's size decides, not the header's: 1000 bytes behind offset 40
    // less the 40 are 960 frames of 8-bit mono.
    AuFormat unknown = format(2);
    unknown.data_offset = 40;
    unknown.stored_size = 0xFFFFFFFFu;
    zb::test::Played played = play(au(), scratch_file("x.au", zb::fixtures::au_file(unknown, Bytes(960, 0x10))));
    EXPECT_EQ(played.frames(), 960u);
    // 960 frames at 8000 Hz; the stored size would promise more than six days.
    EXPECT_EQ(played.play_time_ms, 120u);
}

TEST_F(AuPlugin, TenMinutePlayTime)
{
    // A sparse file: the header, then 10 minutes of 16-bit stereo at 44100 Hz.
    std::string path = scratch_file("x.au", zb::fixtures::au_file(format(3, 2, 44100), {}));
    // 26460000 frames of 4 bytes follow the header, and growing the file spares writing them. The
    // frame count times 1000 no longer fits 32 bits, so a play time computed that way would wrap.
    std::filesystem::resize_file(path, 24 + uint64_t{44100} * 600 * 4);
    zb::host::Stream stream(au());
    std::string error;
    ASSERT_TRUE(stream.open(path, 1, error));
    EXPECT_EQ(stream.block().play_time_ms, 600000u);
}

TEST_F(AuPlugin, RefusedFiles)
{
    Bytes data = pcm16(ramp(100));
    Bytes bad_magic = zb::fixtures::au_file(format(3), data);
    bad_magic[3] = 'x';
    Bytes header_only = zb::fixtures::au_file(format(3), {});
    Bytes offset_beyond_file = zb::fixtures::au_file(format(3), data);
    // The offset becomes 4120, while the file has only 24 + 200 bytes.
    offset_beyond_file[6] = 0x10;  // offset 0x1018
    // The short header is one byte less than the 24 needed. For the huge channel count, 0x80000001
    // x 2 bytes wraps to 2 in 32 bits, the frame size of a valid mono file, so a check of the
    // frame size alone could miss it.
    struct Case {
        const char *what;
        Bytes file;
    } const cases[] = {
        {"short header", Bytes(header_only.begin(), header_only.begin() + 23)},
        {"bad magic", bad_magic},
        {"no data", header_only},
        {"offset beyond the file", offset_beyond_file},
        {"fragmented samples (8)", zb::fixtures::au_file(format(8), data)},
        {"G.721 (23)", zb::fixtures::au_file(format(23), data)},
        {"G.723 3-bit (25)", zb::fixtures::au_file(format(25), data)},
        {"G.723 5-bit (26)", zb::fixtures::au_file(format(26), data)},
        {"encoding 0", zb::fixtures::au_file(format(0), data)},
        {"three channels", zb::fixtures::au_file(format(3, 3), data)},
        {"zero channels", zb::fixtures::au_file(format(3, 0), data)},
        {"rate zero", zb::fixtures::au_file(format(3, 1, 0), data)},
        {"huge channel count", zb::fixtures::au_file(format(3, 0x80000001u), data)},
    };
    for (const Case &c : cases) {
        // Counted anew for each case, so a leak is reported against the file that caused it.
        size_t before = hooks::outstanding_allocations();
        EXPECT_FALSE(play(au(), scratch_file("x.au", c.file)).opened) << c.what;
        EXPECT_EQ(hooks::outstanding_allocations(), before) << c.what;
    }
}

TEST_F(AuPlugin, SlicesAndSeeking)
{
    // 20000 mono frames are 2.5 s: two slices of a second and the half second left over.
    std::vector<int16_t> source = ramp(8000 * 5 / 2);
    std::string path = scratch_file("x.au", zb::fixtures::au_file(format(3), pcm16(source)));
    EXPECT_EQ(play(au(), path).slices, (std::vector<int32_t>{8000, 8000, 4000}));
    // Seeks count in whole seconds and return the second asked for; second 2 starts at sample
    // 16000 and leaves 4000.
    for (uint32_t seconds : {0u, 2u}) {
        zb::test::Played played = play(au(), path, seconds);
        EXPECT_EQ(played.seek_result, static_cast<int32_t>(seconds));
        EXPECT_EQ(played.samples, std::vector<int16_t>(source.begin() + seconds * 8000, source.end()));
    }
    zb::test::Played past = play(au(), path, 3);
    EXPECT_EQ(past.seek_result, 3);
    EXPECT_TRUE(past.samples.empty()) << "seeking past the end ends the stream at the next decode";
}

// Fault: a failed positioning was not noticed; the stream then counted
// frames from a place the file was not at.
TEST_F(AuPlugin, FailedSeekReturnsMinusTwoAndKeepsThePlace)
{
    std::vector<int16_t> source = ramp(8000 * 2);
    zb::host::Stream stream(au());
    std::string error;
    ASSERT_TRUE(stream.open(scratch_file("x.au", zb::fixtures::au_file(format(3), pcm16(source))), 1, error));
    std::vector<int16_t> samples;
    // One second is decoded first, so the place to keep, frame 8000, differs from the frame 0
    // asked for below.
    ASSERT_EQ(stream.decode(samples), 8000);
    hooks::fail_file_operation(hooks::FileOp::Seek, 1);
    EXPECT_EQ(stream.seek(0), -2);
    // These samples are added to those of the first second. The sum equals the source only if
    // playing goes on at frame 8000; a restart at 0 would repeat that second.
    while (stream.decode(samples) > 0) {
    }
    EXPECT_EQ(samples, source);
}

// Fault: a slice whose bytes did not all arrive was dropped whole. Without a
// file size the header's data size counts, and it may promise too much.
TEST_F(AuPlugin, CutDataPlaysTheWholeFramesThatArrived)
{
    // 3000 stereo frames take 12000 bytes, while the header promises 80000: 20000 frames, or 2500
    // ms.
    std::vector<int16_t> source = ramp(2 * 3000);
    AuFormat promised = format(3, 2);
    promised.stored_size = 4 * 20000;
    Bytes file = zb::fixtures::au_file(promised, pcm16(source));
    file.resize(file.size() - 1);  // half a sample short
    std::string path = scratch_file("x.au", file);
    // Armed before the open, which then can't learn the file's size and has to rely on the stored
    // one.
    hooks::fail_file_operation(hooks::FileOp::Size, 1);
    zb::test::Played played = play(au(), path);
    ASSERT_TRUE(played.opened);
    EXPECT_EQ(played.play_time_ms, 2500u);
    // The 11999 bytes hold 2999 whole frames of 4 bytes. The 3 bytes left over are dropped, and
    // with them both samples of the last frame.
    EXPECT_EQ(played.samples, std::vector<int16_t>(source.begin(), source.end() - 2));
}

// Fault: the slice was sized from the file's rate alone.
TEST_F(AuPlugin, HugeRateKeepsTheSliceSmall)
{
    // These 6000000 bytes exceed the 4194304 allowed to a slice, so it takes at least two, and the
    // join between them is compared too. A whole second at this rate would need 8589934590 bytes.
    std::vector<int16_t> source = ramp(3000000);
    zb::test::Played played =
        play(au(), scratch_file("x.au", zb::fixtures::au_file(format(3, 1, 0xFFFFFFFFu), pcm16(source))));
    ASSERT_TRUE(played.opened);
    EXPECT_EQ(played.samples, source);
    for (int32_t frames : played.slices)
        EXPECT_LE(frames * 2, 4 << 20);
}

TEST(AuEndToEnd, EveryCodingPlaysItsToneAndSeeks)
{
    using zb::test::ToneFile;
    // The ffmpeg codings cover the same encodings as EveryEncodingOfTheTable, 1 to 7 and 27. Here
    // the bytes come from an outside encoder, so a mistake shared by the fixtures and the plug-in
    // would show.
    const ToneFile tones[] = {
        {"ffmpeg", "pcm_s8", 8000, 1, {"-c:a", "pcm_s8"}},
        {"ffmpeg", "pcm_s16be", 44100, 2, {"-c:a", "pcm_s16be"}},
        {"ffmpeg", "pcm_s24be", 22050, 1, {"-c:a", "pcm_s24be"}},
        {"ffmpeg", "pcm_s32be", 16000, 2, {"-c:a", "pcm_s32be"}},
        {"ffmpeg", "pcm_f32be", 8000, 1, {"-c:a", "pcm_f32be"}},
        {"ffmpeg", "pcm_f64be", 11025, 2, {"-c:a", "pcm_f64be"}},
        {"ffmpeg", "pcm_alaw", 8000, 1, {"-c:a", "pcm_alaw"}},
        {"ffmpeg", "pcm_mulaw", 8000, 2, {"-c:a", "pcm_mulaw"}},
        {"sox", "mu-law with an annotation", 8000, 1, {"-t", "au", "-e", "mu-law"}},
    };
    for (const ToneFile &tone : tones) {
        SCOPED_TRACE(tone.tool + " " + tone.what);
        std::string path = zb::test::make_tone_file(tone, ".au");
        ASSERT_FALSE(path.empty());
        zb::test::expect_tone_plays(path, tone, "ZB_AU.zbplug");
    }
}

// ffmpeg writing to a pipe cannot go back for the size: the header says
// 0xFFFFFFFF and the file's size counts.
TEST(AuEndToEnd, UnknownSizeFromAPipe)
{
    std::string path = zb::test::scratch_dir() + "/pipe.au";
    // The shell is needed for the redirection. The output name - makes ffmpeg treat its target as
    // a pipe, though the bytes land in a file.
    zb::test::RunResult made =
        zb::test::run({"/bin/sh", "-c",
                       "ffmpeg -nostdin -loglevel error -f lavfi -i sine=frequency=1000:sample_rate=8000:duration=3 "
                       "-c:a pcm_s16be -f au - > " +
                           path});
    ASSERT_EQ(made.exit_code, 0) << made.out;
    zb::test::expect_tone_plays(path, {"ffmpeg", "pipe", 8000, 1, {}}, "ZB_AU.zbplug");
}

TEST(AuEndToEnd, CorpusFilesPlayOrAreRefusedCleanly)
{
    std::vector<std::string> files = zb::test::corpus_files("au");
    ZB_REQUIRE_CORPUS(!files.empty(), "au files");
    for (const std::string &path : files) {
        SCOPED_TRACE(path);
        // The flag is taken from the path: a file whose name starts with invalid_ is marked, and
        // so is one below a directory named that way.
        zb::test::expect_corpus_file(path, path.find("/invalid_") != std::string::npos);
    }
}

}  // namespace
