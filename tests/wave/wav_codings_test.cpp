// The WAVE plug-in's sample codings decoded through the host: PCM of every
// width and IEEE float exactly against the encoded signal, G.711 within its
// quantisation, GSM by pitch and signal-to-noise.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fixtures/sample_encoders.h"
#include "fixtures/wave_file.h"
#include "support/audio.h"
#include "support/run.h"
#include "support/test_paths.h"
#include "wave_plugin.h"

namespace {

using zb::fixtures::Bytes;
using zb::fixtures::Endian;
using zb::fixtures::WaveFormat;
using zb::test::play;
using zb::test::scratch_file;
using zb::test::snr_db;
using zb::test::wave;

// The two channels differ in pitch and level, so swapped or merged channels can't pass a
// comparison.
std::vector<int16_t> stereo_tone(uint32_t rate, uint32_t frames)
{
    return zb::fixtures::interleave(zb::fixtures::sine(440, rate, frames, 0.9),
                                    zb::fixtures::sine(1000, rate, frames, 0.7));
}

TEST(WaveCodings, PcmOfEveryWidthGivesBackItsTopSixteenBits)
{
    // The bytes column is the container of one sample. 12 and 20 bits sit in 2 and 3 bytes, and
    // the 12-bit case still expects all sixteen bits back, so the decoder has to go by the
    // container and not mask by the bit count.
    struct Case {
        uint16_t bits;
        int bytes;
    } const cases[] = {{8, 1}, {12, 2}, {16, 2}, {20, 3}, {24, 3}, {32, 4}, {48, 6}};
    for (const Case &c : cases) {
        for (uint16_t channels : {1, 2}) {
            std::vector<int16_t> source =
                channels == 2 ? stereo_tone(11025, 5000) : zb::fixtures::sine(440, 11025, 5000, 0.9);
            WaveFormat format{1, channels, 11025, static_cast<uint16_t>(c.bytes * channels), c.bits, {}};
            Bytes data = zb::fixtures::pcm_bytes(source, c.bytes, Endian::Little);
            zb::test::Played played = play(wave(), scratch_file("x.wav", zb::fixtures::wave_file(format, data)));
            ASSERT_TRUE(played.opened) << c.bits << " bits";
            std::vector<int16_t> expected = source;
            // One byte holds just the upper half of a sample: 0x1234 comes back as 0x1200, and -1
            // (0xFFFF) as 0xFF00, which is -256.
            if (c.bytes == 1)
                for (int16_t &s : expected)
                    s = static_cast<int16_t>(s & 0xFF00);
            EXPECT_EQ(played.samples, expected) << c.bits << " bits, " << channels << " channels";
        }
    }
}

TEST(WaveCodings, PcmWorkedValues)
{
    // Eight-bit PCM is unsigned around 0x80: 0x00 is -128 * 256 = -32768 and 0xFF is 127 * 256 =
    // 32512.
    WaveFormat u8{1, 1, 8000, 1, 8, {}};
    EXPECT_EQ(play(wave(), scratch_file("x.wav", zb::fixtures::wave_file(u8, {0x80, 0x00, 0xFF}))).samples,
              (std::vector<int16_t>{0, -32768, 32512}));
    // The little-endian bytes form 0x123400, and dropping the lowest byte leaves 0x1234.
    WaveFormat s24{1, 1, 8000, 3, 24, {}};
    EXPECT_EQ(play(wave(), scratch_file("x.wav", zb::fixtures::wave_file(s24, {0x00, 0x34, 0x12}))).samples,
              (std::vector<int16_t>{0x1234}));
}

TEST(WaveCodings, FloatAndDoubleAreScaledAndTruncated)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> values = {1.0, -1.0, 0.5, -0.25, 0.0, 1.5, -2.0, nan, 0.123456};
    // The scale is 32767 and the fraction is cut towards zero: 0.5 gives 16383.5 and so 16383,
    // -0.25 gives -8191.75 and so -8191, where rounding down would give -8192. Values out of range
    // stop at the 16-bit limits, which is why -2.0 reaches -32768 while -1.0 gives -32767. NaN
    // becomes 0.
    std::vector<int16_t> expected = {32767, -32767, 16383, -8191, 0, 32767, -32768, 0, 4045};
    for (int bytes : {4, 8}) {
        WaveFormat format{3, 1, 8000, static_cast<uint16_t>(bytes), static_cast<uint16_t>(8 * bytes), {0, 0}};
        Bytes data = zb::fixtures::float_bytes(values, bytes, Endian::Little);
        zb::test::Played played = play(wave(), scratch_file("x.wav", zb::fixtures::wave_file(format, data)));
        ASSERT_TRUE(played.opened) << bytes;
        EXPECT_EQ(played.samples, expected) << bytes * 8 << "-bit float";
    }
}

TEST(WaveCodings, G711StaysWithinItsQuantisation)
{
    std::vector<int16_t> source = stereo_tone(8000, 8000);
    struct Case {
        uint16_t tag;
        Bytes data;
    } const cases[] = {{6, zb::fixtures::alaw_bytes(source)}, {7, zb::fixtures::ulaw_bytes(source)}};
    for (const Case &c : cases) {
        WaveFormat format{c.tag, 2, 8000, 2, 8, {0, 0}};
        zb::test::Played played = play(wave(), scratch_file("x.wav", zb::fixtures::wave_file(format, c.data)));
        ASSERT_TRUE(played.opened);
        ASSERT_EQ(played.samples.size(), source.size());
        for (size_t i = 0; i < source.size(); ++i) {
            // A segment's step is 1/16 of its base: the error stays below that.
            int bound = std::max(16, std::abs(source[i]) / 16);
            // A source sample of 16000 may be off by 1000, while one of 100 gets the floor of 16.
            ASSERT_LE(std::abs(played.samples[i] - source[i]), bound) << "tag " << c.tag << " sample " << i;
        }
    }
}

// Fault: the float and G.711 set-ups kept the file's block alignment, so a
// file that understated it made the decoder read beyond the slice.
TEST(WaveCodings, FloatAndLawBlockAlignFollowTheSampleSize)
{
    std::vector<int16_t> source = stereo_tone(8000, 20000);
    std::vector<double> values(source.begin(), source.end());
    for (double &v : values)
        v /= 32768.0;
    // The fourth field is the block alignment, wrong in each case: the true sizes of a stereo
    // frame are 8, 16, 2 and 2 bytes. Taken at its word, the first case would turn 160000 bytes
    // into 160000 frames instead of 20000. The last one overstates the size, which would lose
    // frames.
    struct Case {
        WaveFormat format;
        Bytes data;
    } const cases[] = {
        {{3, 2, 8000, 1, 32, {}}, zb::fixtures::float_bytes(values, 4, Endian::Little)},
        {{3, 2, 8000, 3, 64, {}}, zb::fixtures::float_bytes(values, 8, Endian::Little)},
        {{6, 2, 8000, 1, 8, {}}, zb::fixtures::alaw_bytes(source)},
        {{7, 2, 8000, 9, 8, {}}, zb::fixtures::ulaw_bytes(source)},
    };
    for (const Case &c : cases) {
        zb::test::Played played = play(wave(), scratch_file("x.wav", zb::fixtures::wave_file(c.format, c.data)));
        ASSERT_TRUE(played.opened);
        EXPECT_EQ(played.frames(), 20000u) << "tag " << c.format.tag << ", " << c.format.bits << " bits";
        // 20000 frames at 8000 Hz are 2.5 s.
        EXPECT_EQ(played.play_time_ms, 2500u);
    }
}

// The encoding runs once for the suite and its tests only read the file.
class GsmCoding : public ::testing::Test {
protected:
    // 1 kHz for 3 s at 8 kHz, the source and its GSM WAVE made by ffmpeg.
    static void SetUpTestSuite()
    {
        std::string dir = zb::test::scratch_dir();
        path_ = dir + "/gsm.wav";
        zb::test::RunResult made =
            zb::test::run({"/usr/bin/env", "ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                           "sine=frequency=1000:sample_rate=8000:duration=3", "-ac", "1", "-c:a", "libgsm_ms", path_});
        ASSERT_EQ(made.exit_code, 0) << made.out;
    }
    // Static because SetUpTestSuite fills it before a test object exists.
    static std::string path_;
};
std::string GsmCoding::path_;

TEST_F(GsmCoding, ToneComesOutAtItsPitchAndLevel)
{
    zb::test::Played played = play(wave(), path_);
    ASSERT_TRUE(played.opened);
    EXPECT_EQ(played.rate, 8000u);
    EXPECT_EQ(played.channels, 1u);
    // At 8000 Hz a millisecond is 8 frames.
    EXPECT_EQ(played.frames(), played.play_time_ms * 8u);
    // A lower limit, since a block coding may fill up its last block beyond the 3 s of source.
    EXPECT_GE(played.frames(), 24000u);
    std::vector<double> decoded = zb::test::channel(played.samples, 1, 0);
    EXPECT_NEAR(zb::test::dominant_frequency(decoded, 8000), 1000.0, 2.0);
    // ffmpeg's sine source has an amplitude of one eighth, so the reference must use 0.125 for the
    // level and the noise figure to mean anything.
    std::vector<int16_t> source_samples = zb::fixtures::sine(1000, 8000, 24000, 0.125);
    std::vector<double> source = zb::test::channel(source_samples, 1, 0);
    EXPECT_NEAR(zb::test::rms(decoded) / zb::test::rms(source), 1.0, 0.05);
    // Skip the first block while the decoder settles.
    std::vector<double> settled_source(source.begin() + 320, source.end());
    // Cut at 24000 so that both vectors hold 23680 samples. The noise figure compares them
    // position by position, so a decoder that shifted its output would fail here even with the
    // right pitch and level.
    std::vector<double> settled(decoded.begin() + 320, decoded.begin() + 24000);
    EXPECT_GT(snr_db(settled_source, settled), 20.0);
}

TEST_F(GsmCoding, SeekingLandsOnTheBlockOfTheSecond)
{
    zb::test::Played whole = play(wave(), path_);
    zb::test::Played sought = play(wave(), path_, 1);
    ASSERT_EQ(sought.seek_result, 1);
    // 8000 frames are 25 blocks of 320.
    ASSERT_EQ(sought.frames(), whole.frames() - 8000);
    // The frame count alone would also pass for noise, so the pitch is checked again after the
    // seek.
    std::vector<double> decoded = zb::test::channel(sought.samples, 1, 0);
    EXPECT_NEAR(zb::test::dominant_frequency(decoded, 8000), 1000.0, 2.0);
}

TEST(WaveGsm, SamplesPerBlockFromTheFormatChunk)
{
    // Four blocks of 65 bytes. Their content doesn't matter because the test looks at frame counts
    // alone.
    Bytes blocks(65 * 4, 0);
    struct Case {
        // The first two bytes give the size of what follows, and the next two are the samples per
        // block, low byte first. 0xA0 is 160 and gives 4 * 160 = 640 frames; 0x01E0 is 480 and
        // gives 1920. An absent or zero field falls back to 320, hence 1280.
        Bytes extra;
        size_t frames;
    } const cases[] = {
        {{}, 1280},              // 16-byte chunk: 320
        {{2, 0, 0, 0}, 1280},    // a zero field: 320
        {{2, 0, 0xA0, 0}, 640},  // 160 of each block's 320
        // More frames than a block decodes: the rest is silence from within
        // the decoder's buffer, never memory beyond it.
        {{2, 0, 0xE0, 0x01}, 1920},
    };
    for (const Case &c : cases) {
        WaveFormat format{0x31, 1, 8000, 65, 0, c.extra};
        zb::test::Played played = play(wave(), scratch_file("x.wav", zb::fixtures::wave_file(format, blocks)));
        ASSERT_TRUE(played.opened);
        EXPECT_EQ(played.frames(), c.frames);
    }
}

// Fault: a chunk with one extra byte had its two-byte samples-per-block
// field read from beyond the chunk.
TEST(WaveGsm, ExtraFieldMustBeWhole)
{
    Bytes blocks(65 * 4, 0);
    // The first case declares one byte and so holds half of the field. The second holds a usable
    // 0x0140 = 320 but declares four bytes, and is to be refused as well: a size other than two
    // isn't accepted just because the field fits. The count in the failure message includes the
    // two size bytes, so it reads 3 or 6.
    for (Bytes extra : {Bytes{1, 0, 0x40}, Bytes{4, 0, 0x40, 0x01, 0, 0}}) {
        WaveFormat format{0x31, 1, 8000, 65, 0, extra};
        Bytes file = zb::fixtures::riff_wave({{"fmt ", zb::fixtures::wave_fmt_body(format)}, {"data", blocks}});
        EXPECT_FALSE(play(wave(), scratch_file("x.wav", file)).opened) << extra.size() << " bytes of extra";
    }
}

}  // namespace
