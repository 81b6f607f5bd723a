// The ACM decoder over an in-memory source: the packer's lossless round
// trips through every filler, the worked values of the header, the fillers,
// the transform and the reads, positioning, and damaged or cut streams.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "acm_read.h"
#include "acm_stream.h"
#include "acm_transform.h"
#include "fixtures/acm_file.h"
#include "frame/library.h"
#include "platform/platform.h"

namespace {

namespace fx = zb::fixtures::acm;
using zb::fixtures::Bytes;
using namespace zb::acm;

// A file in memory behind the decoder's callbacks, with a log of seeks.
struct MemorySource {
    Bytes bytes;
    size_t position = 0;
    bool seek_fails = false;
    bool length_known = true;
    std::vector<int32_t> seeks;  // offsets of seeks from the beginning

    static int32_t read(void *buffer, int32_t size, int32_t count, void *source)
    {
        auto *m = static_cast<MemorySource *>(source);
        size_t n = std::min(size_t(size) * size_t(count), m->bytes.size() - m->position);
        memcpy(buffer, m->bytes.data() + m->position, n);
        m->position += n;
        return static_cast<int32_t>(n);
    }
    static int32_t seek(void *source, int32_t offset, int32_t mode)
    {
        auto *m = static_cast<MemorySource *>(source);
        if (m->seek_fails)
            return -1;
        if (mode == -1)
            m->seeks.push_back(offset);
        m->position = mode == -1 ? size_t(offset) : mode == 1 ? m->bytes.size() + offset : m->position + offset;
        return 0;
    }
    static int32_t length(void *source)
    {
        auto *m = static_cast<MemorySource *>(source);
        return m->length_known ? static_cast<int32_t>(m->position) : -1;
    }
};

constexpr acm_io kIo = {MemorySource::read, MemorySource::seek, nullptr, MemorySource::length};

class Decoder {
public:
    // The decoder allocates through the platform, as inside the plug-in.
    explicit Decoder(Bytes bytes)
    {
        IExec = zb::platform::exec();
        source.bytes = std::move(bytes);
    }
    ~Decoder() { acm_close_stream(stream); }

    int32_t open() { return acm_open_stream(&stream, &source, kIo); }
    // Reads in calls of at most `per_call` values until the stream ends; the
    // values each call returned, the last (0 or negative) included.
    std::vector<int32_t> read_all(std::vector<int16_t> &samples, uint32_t per_call = 1 << 20)
    {
        std::vector<int32_t> calls;
        std::vector<int16_t> buffer(per_call);
        for (int i = 0; i < 100000; ++i) {
            int32_t got = acm_read_pcm(stream, buffer.data(), per_call);
            calls.push_back(got);
            if (got <= 0)
                break;
            samples.insert(samples.end(), buffer.begin(), buffer.begin() + got);
        }
        return calls;
    }

    MemorySource source;
    acm_stream *stream = nullptr;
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

TEST(AcmDecoder, LosslessRoundTripThroughEveryFiller)
{
    struct Case {
        uint32_t channels, rows;
        int amplitude;
        fx::Fillers fillers;
    } const cases[] = {
        {1, 16, 32768, fx::Fillers::Linear}, {2, 16, 100, fx::Fillers::Linear}, {3, 7, 5000, fx::Fillers::Linear},
        {1, 6, 2, fx::Fillers::Every},       {2, 9, 6, fx::Fillers::Every},     {1, 1, 5, fx::Fillers::Every},
        {2, 4095, 3, fx::Fillers::Every},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.rows << " rows, amplitude " << c.amplitude);
        std::vector<int16_t> source = noise(c.channels * 3000, c.amplitude, c.rows);
        // Stretches of silence give the zero codes work.
        std::fill(source.begin() + 100, source.begin() + 400, 0);
        Decoder d(fx::pack(source, {.channels = c.channels, .rows = c.rows}, c.fillers));
        ASSERT_EQ(d.open(), ACM_OK);
        std::vector<int16_t> got;
        EXPECT_EQ(d.read_all(got).back(), 0);
        EXPECT_EQ(got, source);
    }
}

TEST(AcmDecoder, HeaderWorkedValueAndRefusals)
{
    Bytes header = {0x97, 0x28, 0x03, 0x01, 30, 0, 0, 0, 2, 0, 0x22, 0x56, 0x32, 0x00};
    Decoder d(header);
    ASSERT_EQ(d.open(), ACM_OK);
    EXPECT_EQ(d.stream->column_count, 4u);
    EXPECT_EQ(d.stream->row_count, 3u);
    EXPECT_EQ(d.stream->block_values, 12u);
    EXPECT_EQ(d.stream->carry_len, 6u);
    EXPECT_EQ(d.stream->sample_rate, 22050u);

    struct Case {
        size_t offset;
        uint8_t value;
    } const refusals[] = {{3, 2}, {4, 0}, {8, 0}, {0, 0x98}};
    for (const Case &c : refusals) {
        Bytes bad = header;
        bad[c.offset] = c.value;
        Decoder r(bad);
        EXPECT_EQ(r.open(), ACM_ERR_NOT_ACM) << c.offset;
    }
    Decoder cut(Bytes(header.begin(), header.begin() + 12));
    EXPECT_EQ(cut.open(), ACM_ERR_NOT_ACM);
}

// One column of `rows` rows coded with `code`, then `bits` as (value, width).
Bytes one_column(uint32_t rows, uint32_t code, const std::vector<std::pair<uint32_t, uint32_t>> &bits,
                 uint32_t range_bits = 15, uint32_t scale = 1)
{
    fx::BitWriter out;
    fx::header(out, rows, {.rows = rows});
    out.put(range_bits, 4);
    out.put(scale, 16);
    out.put(code, 5);
    for (auto [value, width] : bits)
        out.put(value, width);
    return out.bytes();
}

// The block's column after one decode.
std::vector<int32_t> unpacked(const Bytes &file, int32_t expected_result = ACM_BLOCK)
{
    Decoder d(file);
    EXPECT_EQ(d.open(), ACM_OK);
    EXPECT_EQ(acm_decode_block(d.stream), expected_result);
    return {d.stream->block, d.stream->block + d.stream->block_values};
}

TEST(AcmDecoder, FillerWorkedValues)
{
    using Bits = std::vector<std::pair<uint32_t, uint32_t>>;
    struct Case {
        const char *what;
        uint32_t rows, code;
        Bits bits;
        std::vector<int32_t> column;
    } const cases[] = {
        {"linear 3", 4, 3, {{0, 3}, {3, 3}, {4, 3}, {7, 3}}, {-4, -1, 0, 3}},
        {"linear 16", 2, 16, {{0, 16}, {65535, 16}}, {-32768, 32767}},
        {"group 17",
         6,
         17,
         {{0, 1}, {1, 1}, {0, 1}, {1, 1}, {1, 1}, {0, 1}, {1, 1}, {1, 1}, {1, 1}, {0, 1}},
         {0, 0, 0, -1, 1, 0}},
        {"packed 19, 13", 3, 19, {{13, 5}}, {0, 0, 0}},
        {"packed 19, 26", 3, 19, {{26, 5}}, {1, 1, 1}},
        {"packed 22, 24", 3, 22, {{24, 7}}, {2, 2, -2}},
        {"packed 29, 12", 2, 29, {{12, 7}}, {-4, -4}},
        {"packed 19 past the last row", 2, 19, {{26, 5}}, {1, 1}},
        {"group 26, field 4", 1, 26, {{1, 1}, {1, 1}, {4, 3}}, {1}},
        {"group 26, field 6", 1, 26, {{1, 1}, {1, 1}, {6, 3}}, {3}},
        {"single 24", 3, 24, {{0, 1}, {1, 1}, {0, 1}, {1, 1}, {1, 1}, {1, 1}, {3, 2}}, {0, 1, 3}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(unpacked(one_column(c.rows, c.code, c.bits)), c.column) << c.what;

    // The scale table: range_bits 2, scale 3 covers indices -4 to 3.
    std::vector<int32_t> scaled =
        unpacked(one_column(8, 3, {{0, 3}, {1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}, {7, 3}}, 2, 3));
    EXPECT_EQ(scaled, (std::vector<int32_t>{-12, -9, -6, -3, 0, 3, 6, 9}));
}

TEST(AcmDecoder, InvalidCodesFailTheBlock)
{
    for (uint32_t code : {1u, 2u, 25u, 28u, 30u, 31u})
        EXPECT_EQ(unpacked(one_column(2, code, {{0, 16}}), ACM_ERR_DATA), (std::vector<int32_t>{0, 0})) << code;
    // Fault: the packed codes' fields past their tables were looked up
    // outside them.
    struct Case {
        uint32_t code, field, bits;
    } const past[] = {{19, 27, 5}, {19, 31, 5}, {22, 125, 7}, {22, 127, 7}, {29, 121, 7}, {29, 127, 7}};
    for (const Case &c : past)
        unpacked(one_column(3, c.code, {{c.field, c.bits}}), ACM_ERR_DATA);
}

// Fault: the scale table was built in memory that was never cleared, so an
// index beyond the first block's range read junk.
TEST(AcmDecoder, IndexOutsideTheBlocksRangeReadsAClearedTable)
{
    // range_bits 0 fills indices -1 and 0; index 4 lies beyond.
    EXPECT_EQ(unpacked(one_column(2, 5, {{20, 5}, {15, 5}}, 0, 7)), (std::vector<int32_t>{0, -7}));
}

TEST(AcmDecoder, TransformWorkedValues)
{
    // Level 1, rows 1 2 / 3 4, and level 2, rows 10 -3 7 0 / 5 5 -2 1.
    Decoder one(fx::pack_blocks({{1, 2, 3, 4}}, 4, {.level = 1, .rows = 2}));
    ASSERT_EQ(one.open(), ACM_OK);
    std::vector<int16_t> samples;
    one.read_all(samples);
    EXPECT_EQ(samples, (std::vector<int16_t>{1, 0, 4, 0}));
    EXPECT_EQ(std::vector<uint32_t>(one.stream->carry, one.stream->carry + 2), (std::vector<uint32_t>{3, 4}));

    Decoder two(fx::pack_blocks({{10, -3, 7, 0, 5, 5, -2, 1}}, 8, {.level = 2, .rows = 2}));
    ASSERT_EQ(two.open(), ACM_OK);
    ASSERT_EQ(acm_decode_block(two.stream), ACM_BLOCK);
    EXPECT_EQ(std::vector<int32_t>(two.stream->block, two.stream->block + 8),
              (std::vector<int32_t>{11, 25, 19, 37, 32, 64, 40, 1}));
    EXPECT_EQ(std::vector<uint32_t>(two.stream->carry, two.stream->carry + 6),
              (std::vector<uint32_t>{5, static_cast<uint32_t>(-2), 5, 1, 6, 9}));
    samples.clear();
    two.read_all(samples);
    EXPECT_EQ(samples, (std::vector<int16_t>{2, 6, 4, 9, 8, 16, 10, 0}));

    // Sub-block heights by level.
    const uint32_t heights[] = {2046, 1022, 510, 254, 126, 62, 30, 14, 6, 2, 1, 1};
    for (uint32_t level = 0; level < 12; ++level)
        EXPECT_EQ(acm_subblock_height(level), heights[level]) << level;
}

// Samples are value >> level, low 16 bits, no saturation; the wrap of the
// transform's 32-bit arithmetic is the format's.
TEST(AcmDecoder, SamplesWrapWithoutSaturating)
{
    // The first value of a row at level 2 leaves the transform plus 1: the
    // values 1000 and -1 give the samples 1000 >> 2 and -1 >> 2.
    std::vector<int16_t> samples;
    for (auto [first, sample] : {std::pair{999, 250}, {-2, -1}}) {
        Decoder level2(fx::pack_blocks({{first, 0, 0, 0}}, 1, {.level = 2, .rows = 1}));
        ASSERT_EQ(level2.open(), ACM_OK);
        samples.clear();
        level2.read_all(samples);
        EXPECT_EQ(samples, std::vector<int16_t>{static_cast<int16_t>(sample)});
    }

    Decoder level0(one_column(2, 16, {{32768 + 16384, 16}, {0, 16}}, 15, 4));
    ASSERT_EQ(level0.open(), ACM_OK);
    samples.clear();
    level0.read_all(samples);
    EXPECT_EQ(samples, (std::vector<int16_t>{0, 0}));  // 0x10000 and -0x20000: low 16 bits 0

    // Fault: the transform overflowed signed 32-bit arithmetic (undefined in
    // C++); the sanitizer build checks it. Largest products at level 3.
    fx::BitWriter big;
    fx::header(big, 32, {.level = 3, .rows = 4});
    big.put(15, 4);
    big.put(65535, 16);
    for (int column = 0; column < 8; ++column) {
        big.put(16, 5);
        for (int row = 0; row < 4; ++row)
            big.put(0, 16);  // index -32768
    }
    Decoder wrapping(big.bytes());
    ASSERT_EQ(wrapping.open(), ACM_OK);
    EXPECT_EQ(acm_decode_block(wrapping.stream), ACM_BLOCK);
}

TEST(AcmDecoder, ReadsDeliverWholeFramesOfOneBlockAtMost)
{
    // Stereo, 30 values, blocks of 12 (level 2, 3 rows): 12, 12, 6, then 0.
    std::vector<std::vector<int32_t>> blocks(3, std::vector<int32_t>(12, 0));
    Decoder d(fx::pack_blocks(blocks, 30, {.channels = 2, .level = 2, .rows = 3}));
    ASSERT_EQ(d.open(), ACM_OK);
    std::vector<int16_t> samples;
    EXPECT_EQ(d.read_all(samples, 500), (std::vector<int32_t>{12, 12, 6, 0}));
}

// Fault: a block whose values end inside a frame stalled: the read found no
// whole frame and returned 0, which ended the stream early.
TEST(AcmDecoder, FrameSplitAcrossBlocksIsCarriedOver)
{
    std::vector<int16_t> source = noise(2 * 1000, 300, 5);
    for (uint32_t rows : {5u, 1u, 7u}) {
        Decoder d(fx::pack(source, {.channels = 2, .rows = rows}));
        ASSERT_EQ(d.open(), ACM_OK);
        std::vector<int16_t> samples;
        std::vector<int32_t> calls = d.read_all(samples, 1000);
        EXPECT_EQ(samples, source) << rows;
        for (size_t i = 0; i + 1 < calls.size(); ++i)
            EXPECT_EQ(calls[i] % 2, 0);
    }
    // Three channels, 10 values: three whole frames, the last value dropped.
    Decoder odd(fx::pack(noise(10, 50, 3), {.channels = 3, .rows = 4}));
    ASSERT_EQ(odd.open(), ACM_OK);
    std::vector<int16_t> samples;
    odd.read_all(samples);
    EXPECT_EQ(samples.size(), 9u);
}

TEST(AcmDecoder, SlicedReadsGiveTheSameSamples)
{
    std::vector<int16_t> source = noise(2 * 4000, 2000, 8);
    Bytes file = fx::pack(source, {.channels = 2, .rows = 16}, fx::Fillers::Every);
    for (uint32_t per_call : {2u, 6u, 32u, 1u << 20}) {
        Decoder d(file);
        ASSERT_EQ(d.open(), ACM_OK);
        std::vector<int16_t> samples;
        d.read_all(samples, per_call);
        EXPECT_EQ(samples, source) << per_call;
    }
}

TEST(AcmDecoder, SilenceStaysSilent)
{
    std::vector<int16_t> silence(3000, 0);
    Decoder d(fx::pack(silence, {.channels = 2, .rows = 16}));
    ASSERT_EQ(d.open(), ACM_OK);
    std::vector<int16_t> samples;
    d.read_all(samples);
    EXPECT_EQ(samples, silence);
}

TEST(AcmDecoder, SeekForwardByDecodingBackByRestarting)
{
    std::vector<int16_t> source = noise(2 * 3000, 1000, 4);
    Decoder d(fx::pack(source, {.channels = 2, .rows = 6}));
    ASSERT_EQ(d.open(), ACM_OK);
    EXPECT_EQ(acm_seek_frame(d.stream, 5), 5);
    EXPECT_EQ(d.stream->values_out, 10u);
    EXPECT_TRUE(d.source.seeks.empty() || d.source.seeks.back() == 0);  // only the open's look at the length
    size_t seeks_at_open = d.source.seeks.size();
    std::vector<int16_t> out(2);
    ASSERT_EQ(acm_read_pcm(d.stream, out.data(), 2), 2);
    EXPECT_EQ(out, std::vector<int16_t>(source.begin() + 10, source.begin() + 12));

    EXPECT_EQ(acm_seek_frame(d.stream, 0), 0);
    ASSERT_EQ(d.source.seeks.size(), seeks_at_open + 1);
    EXPECT_EQ(d.source.seeks.back(), 14);
    std::vector<int16_t> samples;
    d.read_all(samples);
    EXPECT_EQ(samples, source);

    // Past the end: the end of the data.
    EXPECT_EQ(acm_seek_frame(d.stream, 1000000), 3000);

    // Going back fails when the source cannot be positioned; nothing moves.
    d.source.seek_fails = true;
    EXPECT_EQ(acm_seek_frame(d.stream, 10), -1);
    EXPECT_EQ(acm_frame_position(d.stream), 3000u);
}

// Encoders leave out the trailing zero bits of the last block: it decodes
// as if they were there. A file cut short plays to where its data end.
TEST(AcmDecoder, DataEndingInsideTheLastBlock)
{
    std::vector<int16_t> source = noise(2000, 100, 2);
    std::fill(source.end() - 300, source.end(), 0);
    Bytes file = fx::pack(source, {.rows = 1000});
    while (file.back() == 0)
        file.pop_back();
    Decoder trimmed(file);
    ASSERT_EQ(trimmed.open(), ACM_OK);
    std::vector<int16_t> samples;
    EXPECT_EQ(trimmed.read_all(samples).back(), 0);
    EXPECT_EQ(samples, source);

    for (size_t keep : {size_t{15}, size_t{40}, file.size() / 2}) {
        Decoder cut(Bytes(file.begin(), file.begin() + static_cast<ptrdiff_t>(keep)));
        ASSERT_EQ(cut.open(), ACM_OK);
        std::vector<int16_t> got;
        cut.read_all(got);
        ASSERT_LE(got.size(), source.size());
        // What the data held before they ended is the source.
        // (at most a byte per sample here: linear codes of 8 bits at most)
        size_t exact = std::min(got.size(), (keep - 14) / 2);
        EXPECT_EQ(std::vector<int16_t>(got.begin(), got.begin() + static_cast<ptrdiff_t>(exact)),
                  std::vector<int16_t>(source.begin(), source.begin() + static_cast<ptrdiff_t>(exact)))
            << keep;
    }
}

// Fault: value counts were held in signed 32 bits and used as they came;
// a count the file cannot hold now plays what the file holds.
TEST(AcmDecoder, ValueCountBeyondTheFile)
{
    Bytes file = fx::pack(noise(100, 50, 1), {.rows = 10});
    file[4] = file[5] = file[6] = file[7] = 0xFF;
    Decoder d(file);
    ASSERT_EQ(d.open(), ACM_OK);
    EXPECT_LT(d.stream->value_count, 100000u);
    std::vector<int16_t> samples;
    EXPECT_EQ(d.read_all(samples).back(), 0);
    EXPECT_GE(samples.size(), 100u);
}

TEST(AcmDecoder, BitRate)
{
    // 2397 frames at 800 Hz stereo in 7414 bytes: 29656 bits a second.
    std::vector<std::vector<int32_t>> blocks(400, std::vector<int32_t>(12, 0));
    Bytes file = fx::pack_blocks(blocks, 2 * 2397, {.channels = 2, .rate = 800, .level = 2, .rows = 3});
    file.resize(7414, 0);
    Decoder d(file);
    ASSERT_EQ(d.open(), ACM_OK);
    EXPECT_EQ(acm_bit_rate(d.stream), 29656u);
    EXPECT_EQ(acm_frames_to_ms(d.stream, acm_total_frames(d.stream)), 2900u);

    // Shorter than a second: from the exact length. Unknown length: 13000.
    Decoder short_one(fx::pack(noise(400, 10, 1), {.rate = 800, .rows = 16}));
    ASSERT_EQ(short_one.open(), ACM_OK);
    EXPECT_EQ(acm_bit_rate(short_one.stream), short_one.source.bytes.size() * 8 * 800 / 400);
    Decoder unknown(fx::pack(noise(400, 10, 1), {.rate = 800, .rows = 16}));
    unknown.source.length_known = false;
    ASSERT_EQ(unknown.open(), ACM_OK);
    EXPECT_EQ(acm_bit_rate(unknown.stream), 13000u);
}

}  // namespace
