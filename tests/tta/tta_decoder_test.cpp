// The TTA1 decoder: lossless round trips of the test encoder's files at every
// width and channel count, the worked values, seeking, and damaged streams:
// flipped bits, a bad seek table, out-of-range values, frames whose data run
// out, cut files.
#include <gtest/gtest.h>

#include <algorithm>

#include "fixtures/tta_file.h"
#include "tta_support.h"

namespace {

namespace fx = zb::fixtures::tta;
using zb::test::tta::decode;
using zb::test::tta::Decoded;
using zb::test::tta::signal;
using zb::test::tta::write;

// The sample frames of TTA frame `index` in a decode of the whole stream.
std::vector<int32_t> frames_of(const std::vector<int32_t> &values, uint32_t channels, size_t first, size_t count)
{
    auto begin = values.begin() + static_cast<ptrdiff_t>(first * channels);
    return {begin, begin + static_cast<ptrdiff_t>(count * channels)};
}

TEST(TtaDecoder, GivesBackTheSourceAtEveryWidthAndChannelCount)
{
    struct Case {
        uint32_t bits, channels, rate;
    } const cases[] = {
        {8, 1, 22050},  {8, 2, 16000},  {16, 1, 44100}, {16, 2, 44100}, {16, 3, 48000}, {24, 2, 96000},
        {24, 1, 32000}, {16, 6, 24000}, {8, 8, 88200},  {24, 8, 16000}, {12, 2, 64000}, {20, 4, 22050},
    };
    for (const Case &c : cases) {
        // A little over two TTA frames: two full ones and a short last one.
        size_t frames = 2 * fx::frame_samples(c.rate) + 1234;
        std::vector<int32_t> source = signal(frames, c.channels, c.bits, c.bits * 100 + c.channels);
        fx::File file = fx::encode(source, {.rate = c.rate, .channels = c.channels, .bits = c.bits});
        Decoded got = decode(write("x.tta", file.bytes));
        SCOPED_TRACE(testing::Message() << c.bits << "-bit, " << c.channels << " channels, " << c.rate << " Hz");
        ASSERT_TRUE(got.opened);
        EXPECT_EQ(got.values, source);
        EXPECT_EQ(got.damaged_frames, 0u);
        EXPECT_EQ(got.calls.back(), 0);
    }
}

// The worked values of the format: frame lengths by rate, and a decode of a
// 44100 Hz stereo stream in blocks of 4608 sample frames, the remainder,
// then 0.
TEST(TtaDecoder, WorkedValues)
{
    struct Rate {
        uint32_t rate, frame_samples;
    } const rates[] = {{16000, 16718}, {22050, 23040}, {24000, 25077}, {32000, 33436}, {44100, 46080},
                       {48000, 50155}, {64000, 66873}, {88200, 92160}, {96000, 100310}};
    for (const Rate &r : rates)
        EXPECT_EQ(zb::tta::frame_samples_for(r.rate), r.frame_samples) << r.rate;

    std::vector<int32_t> source = signal(10000, 2, 16);
    Decoded got = decode(write("x.tta", fx::encode(source, {}).bytes));
    EXPECT_EQ(got.calls, (std::vector<int32_t>{4608, 4608, 784, 0}));

    // Stereo (a, b) comes out as (b + a/2 - a, b + a/2), the halving toward
    // zero: the encoder codes a = right - left, b = right - a/2.
    for (auto [left, right] : {std::pair{-5, 2}, {7, -8}, {0, -1}}) {
        std::vector<int32_t> pair(2000, 0);
        pair[0] = left;
        pair[1] = right;
        EXPECT_EQ(decode(write("x.tta", fx::encode(pair, {}).bytes)).values, pair);
    }
}

TEST(TtaDecoder, EmptyAndExactMultipleStreams)
{
    Decoded empty = decode(write("x.tta", fx::encode({}, {}).bytes));
    ASSERT_TRUE(empty.opened);
    EXPECT_EQ(empty.calls, std::vector<int32_t>{0});

    // The last TTA frame is full length.
    std::vector<int32_t> source = signal(2 * 16718, 1, 16);
    fx::File file = fx::encode(source, {.rate = 16000, .channels = 1});
    ASSERT_EQ(file.frame_offsets.size(), 3u);
    Decoded got = decode(write("x.tta", file.bytes));
    EXPECT_EQ(got.values, source);
    EXPECT_EQ(got.damaged_frames, 0u);
}

TEST(TtaDecoder, SeekStartsATtaFrameAtItsFirstSample)
{
    std::vector<int32_t> source = signal(4 * 16718 + 500, 2, 16);
    std::string path = write("x.tta", fx::encode(source, {.rate = 16000}).bytes);
    for (uint64_t index : {0u, 2u, 4u}) {
        Decoded got = decode(path, index);
        std::vector<int32_t> rest(source.begin() + static_cast<ptrdiff_t>(index * 16718 * 2), source.end());
        EXPECT_EQ(got.values, rest) << "TTA frame " << index;
    }
    // Past the last frame nothing moves: the stream plays from the start.
    Decoded past = decode(path, 5);
    EXPECT_EQ(past.calls.front(), -2);
    EXPECT_EQ(past.values, source);
}

// A flipped bit in the middle frame: the call that finishes it returns what it
// decoded, the next call starts the following frame, exact again.
TEST(TtaDecoder, DamagedFrameIsDeliveredAndDecodingResumesAtTheNextFrame)
{
    const uint32_t fs = 16718;
    std::vector<int32_t> source = signal(3 * fs, 1, 16);
    fx::File file = fx::encode(source, {.rate = 16000, .channels = 1});
    file.bytes[(file.frame_offsets[1] + file.frame_offsets[2]) / 2] ^= 0x10;
    Decoded got = decode(write("x.tta", file.bytes));
    EXPECT_EQ(got.damaged_frames, 1u);
    ASSERT_EQ(got.values.size(), source.size());
    EXPECT_EQ(frames_of(got.values, 1, 0, fs), frames_of(source, 1, 0, fs));
    EXPECT_EQ(frames_of(got.values, 1, 2 * fs, fs), frames_of(source, 1, 2 * fs, fs));
    // The call that finishes the damaged frame ends there.
    EXPECT_EQ(got.calls[7], static_cast<int32_t>(2 * fs - 7 * 4608));
}

TEST(TtaDecoder, BadSeekTableCrcPlaysThroughButCannotSeekOrResynchronise)
{
    std::vector<int32_t> source = signal(3 * 16718, 1, 16);
    fx::File file = fx::encode(source, {.rate = 16000, .channels = 1});
    file.bytes[22 + 12] ^= 0x01;  // the table's CRC word
    std::string path = write("x.tta", file.bytes);
    EXPECT_EQ(decode(path).values, source);
    Decoded sought = decode(path, 1);
    EXPECT_EQ(sought.calls.front(), -2);
    EXPECT_EQ(sought.values, source);

    // A damaged frame then ends the stream, after the samples of that call.
    file.bytes[(file.frame_offsets[1] + file.frame_offsets[2]) / 2] ^= 0x10;
    Decoded damaged = decode(write("x.tta", file.bytes));
    EXPECT_EQ(damaged.calls.back(), -1);
    EXPECT_EQ(damaged.values.size(), 2u * 16718);
}

// Fault: a value out of range silenced the whole block, earlier samples of
// the call included, and pushed the frame position past the frame's end, so
// that decoding ran on through the next frames' bytes.
TEST(TtaDecoder, OutOfRangeValueSilencesTheRestOfItsFrameOnly)
{
    const uint32_t fs = 16718;
    std::vector<int32_t> source = signal(3 * fs, 1, 8);
    std::vector<int32_t> coded = source;
    const size_t bad = fs + fs - 1000;  // in the last block of frame 1
    coded[bad] = 300;                   // beyond 8 bits
    fx::File file = fx::encode(coded, {.rate = 16000, .channels = 1, .bits = 8});
    Decoded got = decode(write("x.tta", file.bytes));
    std::vector<int32_t> expected = source;
    std::fill(expected.begin() + bad, expected.begin() + 2 * fs, 0);
    EXPECT_EQ(got.values, expected);
    EXPECT_EQ(got.damaged_frames, 1u);
    EXPECT_EQ(got.calls.back(), 0);
}

// Fault: refills read up to a fixed size whatever the frame held, and a
// short read left stale bytes behind the new ones to be decoded as data.
TEST(TtaDecoder, FrameWhoseDataRunOutEndsInSilenceWithinItself)
{
    const uint32_t fs = 16718;
    std::vector<int32_t> source = signal(3 * fs, 2, 16);
    fx::File file = fx::encode(source, {.rate = 16000, .channels = 2});
    // Frame 1 loses the second half of its bytes.
    size_t start = file.frame_offsets[1], end = file.frame_offsets[2];
    size_t kept = (end - start) / 2;
    file.bytes.erase(file.bytes.begin() + static_cast<ptrdiff_t>(start + kept),
                     file.bytes.begin() + static_cast<ptrdiff_t>(end));
    fx::set_frame_size(file, 1, static_cast<uint32_t>(kept));
    Decoded got = decode(write("x.tta", file.bytes));
    ASSERT_EQ(got.values.size(), source.size());
    EXPECT_EQ(got.damaged_frames, 1u);
    EXPECT_EQ(frames_of(got.values, 2, 0, fs), frames_of(source, 2, 0, fs));
    EXPECT_EQ(frames_of(got.values, 2, 2 * fs, fs), frames_of(source, 2, 2 * fs, fs));
    // What frame 1 decoded before its data ran out is its source; silence follows.
    std::vector<int32_t> damaged = frames_of(got.values, 2, fs, fs);
    auto silence = std::find_if(damaged.rbegin(), damaged.rend(), [](int32_t v) { return v != 0; }).base();
    size_t decoded = static_cast<size_t>(silence - damaged.begin());
    EXPECT_GT(decoded, 2u * fs / 4);
    EXPECT_EQ(std::vector<int32_t>(damaged.begin(), damaged.begin() + static_cast<ptrdiff_t>(decoded)),
              std::vector<int32_t>(source.begin() + 2 * fs, source.begin() + 2 * fs + static_cast<ptrdiff_t>(decoded)));
}

// Fault: a read failure lost the sample frames that the call had decoded.
TEST(TtaDecoder, CutFileDeliversWhatItHoldsThenFails)
{
    std::vector<int32_t> source = signal(2 * 16718, 1, 16);
    fx::File file = fx::encode(source, {.rate = 16000, .channels = 1});
    file.bytes.resize(file.frame_offsets[1] + (file.frame_offsets[2] - file.frame_offsets[1]) / 2);
    Decoded got = decode(write("x.tta", file.bytes));
    EXPECT_EQ(got.calls.back(), -1);
    EXPECT_EQ(got.error_state, zb::tta::TTA_ERR_READ);
    ASSERT_GT(got.values.size(), 16718u);
    EXPECT_EQ(got.values,
              std::vector<int32_t>(source.begin(), source.begin() + static_cast<ptrdiff_t>(got.values.size())));
    // The call that met the end delivered its sample frames before the -1.
    EXPECT_GT(got.calls[got.calls.size() - 2], 0);
}

// Fault: sums that stay above every threshold pushed k past the tables it
// indexes and past a 32-bit read.
TEST(TtaDecoder, RiceParameterStaysWithinItsTables)
{
    using zb::tta::tta_rice_state;
    uint32_t sum = 0xFFFFFFF0u, k = 20;
    for (int i = 0; i < 100; ++i)
        tta_rice_state::adapt(sum, k, sum >> 4);
    EXPECT_EQ(sum, 0xFFFFFFF0u);
    EXPECT_EQ(k, tta_rice_state::kMaxK);
}

}  // namespace
