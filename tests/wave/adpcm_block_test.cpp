// The IMA and Microsoft ADPCM block decoders and their set-ups, called
// directly on hand-made blocks: the worked values of the codings, the bit
// layouts, and the limits a block's own bytes set.
#include <gtest/gtest.h>

#include <vector>

#include "fixtures/fixture.h"
#include "fixtures/wave_file.h"
#include "support/exact_image.h"
#include "wav_ima.h"
#include "wav_msadpcm.h"

namespace {

using zb::fixtures::Bytes;
using zb::fixtures::put_le;

// A "fmt " chunk as the open hands it to a coding, and the stream record
// around it.
struct CodingUnderTest {
    Bytes body;
    wav_fmt fmt{};
    wav_private record{};

    CodingUnderTest(uint16_t tag, uint16_t channels, uint16_t block_align, uint16_t bits, const Bytes &extra)
    {
        body = zb::fixtures::wave_fmt_body({tag, channels, 44100, block_align, bits, extra});
        fmt = {tag, channels, 44100, block_align, bits, static_cast<uint16_t>(body.size() - 18), body.data()};
        record.fmt = &fmt;
        record.fmt_size = static_cast<uint32_t>(body.size());
    }

    // Decodes `frames` from `block`, held in a buffer of exactly its size.
    std::vector<int16_t> decode(wav_decode_fn decoder, const Bytes &block, int frames)
    {
        zb::test::ExactImage exact(block);
        std::vector<int16_t> out(static_cast<size_t>(frames) * fmt.channels + 1, 0x7A7A);
        int16_t *cursor = out.data();
        EXPECT_EQ(decoder(&record, &fmt, exact.data(), &cursor, 1, frames), frames);
        EXPECT_EQ(cursor, out.data() + frames * fmt.channels) << "the cursor moves past what was written";
        EXPECT_EQ(out.back(), 0x7A7A) << "nothing written beyond the frames asked for";
        out.pop_back();
        return out;
    }
};

Bytes ima_extra(uint16_t samples_per_block)
{
    Bytes extra;
    put_le(extra, 2, 2);
    put_le(extra, samples_per_block, 2);
    return extra;
}

CodingUnderTest ima(uint16_t channels, uint16_t bits, uint16_t block_align, uint16_t samples_per_block = 0)
{
    CodingUnderTest stream(0x0011, channels, block_align, bits, ima_extra(samples_per_block));
    stream.record.samples_per_block = samples_per_block;
    return stream;
}

Bytes ima_header(int16_t predictor, uint8_t step_index)
{
    Bytes header;
    put_le(header, static_cast<uint16_t>(predictor), 2);
    header.push_back(step_index);
    header.push_back(0);
    return header;
}

Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ImaAdpcm, FourBitWorkedValues)
{
    CodingUnderTest stream = ima(1, 4, 8);
    // Code 7 at step index 0 (step 7): 7 + 3 + 1 + 0 = 11, and the index
    // moves to 8 (step 16), so the next code 0 adds 16 >> 3.
    EXPECT_EQ(stream.decode(wav_ima_decode, ima_header(100, 0) + Bytes{0x07, 0, 0, 0}, 3),
              (std::vector<int16_t>{100, 111, 113}));
    // The clamps: a decrease stops at -32768, an increase at 32767.
    EXPECT_EQ(stream.decode(wav_ima_decode, ima_header(-32760, 88) + Bytes{0x0F, 0, 0, 0}, 2),
              (std::vector<int16_t>{-32760, -32768}));
    EXPECT_EQ(stream.decode(wav_ima_decode, ima_header(32760, 88) + Bytes{0x07, 0, 0, 0}, 2),
              (std::vector<int16_t>{32760, 32767}));
}

TEST(ImaAdpcm, ThreeBitWorkedValues)
{
    CodingUnderTest stream = ima(1, 3, 16);
    Bytes codes(12, 0);
    // Code 3 at step 16: 16 + 8 + 4 = 28; code 7 subtracts it.
    codes[0] = 0x03;
    EXPECT_EQ(stream.decode(wav_ima_decode, ima_header(0, 8) + codes, 2), (std::vector<int16_t>{0, 28}));
    codes[0] = 0x07;
    EXPECT_EQ(stream.decode(wav_ima_decode, ima_header(0, 8) + codes, 2), (std::vector<int16_t>{0, -28}));
    // The third code starts at bit 6 and takes its top bit from bit 0 of the
    // next byte: 7 (down by 11 at step 7), where bits 6-7 alone would give 3.
    codes[0] = 0xC0;
    codes[1] = 0x01;
    EXPECT_EQ(stream.decode(wav_ima_decode, ima_header(0, 0) + codes, 4), (std::vector<int16_t>{0, 1, 2, -9}));
}

TEST(ImaAdpcm, StereoChunksAndAPartialGroup)
{
    // Five frames: the headers, then the first four codes of each channel's
    // chunk; the rest of each chunk is skipped.
    CodingUnderTest stream = ima(2, 4, 16);
    Bytes block =
        ima_header(0, 0) + ima_header(1000, 0) + Bytes{0x11, 0x11, 0x77, 0x77} + Bytes{0xCC, 0xCC, 0x77, 0x77};
    EXPECT_EQ(stream.decode(wav_ima_decode, block, 5), (std::vector<int16_t>{0, 1000, 1, 993, 2, 983, 3, 971, 4, 957}));
}

TEST(ImaAdpcm, StepIndexAbove88IsClamped)
{
    // Was: the header's index read outside the 89-entry step table. Taken
    // as 88 (step 32767), code 1 adds 8191 + 4095.
    CodingUnderTest stream = ima(1, 4, 8);
    EXPECT_EQ(stream.decode(wav_ima_decode, ima_header(0, 200) + Bytes{0x01, 0, 0, 0}, 2),
              (std::vector<int16_t>{0, 8191 + 4095}));
}

TEST(ImaAdpcm, SetUpRefusesWhatItCannotDecode)
{
    struct Case {
        const char *what;
        uint16_t channels, bits, block_align, samples_per_block;
        bool extra_field;
    };
    const Case cases[] = {
        {"2-bit codes", 1, 2, 36, 65, false},
        {"samples per block 0", 1, 4, 36, 0, false},
        {"block below its header", 2, 4, 7, 1, false},
        {"22-byte chunk", 1, 4, 36, 65, true},
    };
    for (const Case &c : cases) {
        Bytes extra = ima_extra(c.samples_per_block);
        if (c.extra_field)
            extra = extra + Bytes{0, 0};
        CodingUnderTest stream(0x0011, c.channels, c.block_align, c.bits, extra);
        EXPECT_EQ(wav_ima_init(&stream.record), WAV_INIT_UNUSABLE) << c.what;
    }
}

TEST(ImaAdpcm, SamplesPerBlockIsCappedAtWhatTheBlockHolds)
{
    // Was: a block promising more frames than its bytes hold was decoded
    // from the bytes behind it.
    struct Case {
        uint16_t channels, bits, block_align;
        uint32_t holds;
    };
    const Case cases[] = {
        {1, 4, 36, 65},      // 8 whole groups
        {1, 4, 38, 69},      // and 4 codes of a ninth
        {2, 4, 22, 13},      // one group, and 4 codes of each chunk of the next
        {2, 4, 8, 1},        // headers only
        {1, 3, 22, 49},      // one 32-frame group and 16 codes of the next
        {2, 4, 2048, 2041},  // the usual 2048-byte stereo block
    };
    for (const Case &c : cases) {
        CodingUnderTest stream(0x0011, c.channels, c.block_align, c.bits, ima_extra(65535));
        ASSERT_EQ(wav_ima_init(&stream.record), WAV_INIT_OK);
        EXPECT_EQ(stream.record.samples_per_block, c.holds)
            << c.channels << " channels, " << c.bits << " bits, " << c.block_align << " bytes";
        CodingUnderTest exact(0x0011, c.channels, c.block_align, c.bits, ima_extra(static_cast<uint16_t>(c.holds)));
        ASSERT_EQ(wav_ima_init(&exact.record), WAV_INIT_OK);
        EXPECT_EQ(exact.record.samples_per_block, c.holds) << "a field within the block stays";
        stream.decode(wav_ima_decode, Bytes(c.block_align, 0x5C), static_cast<int>(c.holds));
    }
}

Bytes ms_extra(uint16_t samples_per_block, std::vector<std::pair<int16_t, int16_t>> coefs, int coef_count = -1)
{
    Bytes extra;
    put_le(extra, static_cast<uint16_t>(4 + 4 * coefs.size()), 2);
    put_le(extra, samples_per_block, 2);
    put_le(extra, coef_count < 0 ? coefs.size() : static_cast<size_t>(coef_count), 2);
    for (auto [first, second] : coefs) {
        put_le(extra, static_cast<uint16_t>(first), 2);
        put_le(extra, static_cast<uint16_t>(second), 2);
    }
    return extra;
}

const std::vector<std::pair<int16_t, int16_t>> kStandardCoefs = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                                                 {240, 0}, {460, -208}, {392, -232}};

// A mono block: predictor index, delta, sample1, sample2, then codes.
Bytes ms_block(uint8_t predictor, int16_t delta, int16_t sample1, int16_t sample2, const Bytes &codes)
{
    Bytes block{predictor};
    put_le(block, static_cast<uint16_t>(delta), 2);
    put_le(block, static_cast<uint16_t>(sample1), 2);
    put_le(block, static_cast<uint16_t>(sample2), 2);
    return block + codes;
}

TEST(MsAdpcm, HeaderFramesAndWorkedValues)
{
    CodingUnderTest stream(0x0002, 1, 9, 4, ms_extra(6, {{0, 0}, {256, 0}, {1, 0}}));
    // One frame is sample2 alone; two add sample1.
    EXPECT_EQ(stream.decode(wav_msadpcm_decode, ms_block(0, 10, 5, 7, {0x00, 0x00}), 1), (std::vector<int16_t>{7}));
    EXPECT_EQ(stream.decode(wav_msadpcm_decode, ms_block(0, 10, 5, 7, {0x00, 0x00}), 2), (std::vector<int16_t>{7, 5}));
    // Delta 10 with code 0 becomes 16 (the floor), not 8: the next code 1
    // adds 16. High nibble first.
    EXPECT_EQ(stream.decode(wav_msadpcm_decode, ms_block(0, 10, 5, 7, {0x01, 0x00}), 4),
              (std::vector<int16_t>{7, 5, 0, 16}));
    // Predictor index 9 of 3 pairs uses pair 0 (silence here), not pair 1.
    EXPECT_EQ(stream.decode(wav_msadpcm_decode, ms_block(9, 16, 1000, 0, {0x00, 0x00}), 3),
              (std::vector<int16_t>{0, 1000, 0}));
    EXPECT_EQ(stream.decode(wav_msadpcm_decode, ms_block(1, 16, 1000, 0, {0x00, 0x00}), 3),
              (std::vector<int16_t>{0, 1000, 1000}));
    // The prediction's >> 8 rounds toward minus infinity: -1 x 1 / 256 is -1.
    EXPECT_EQ(stream.decode(wav_msadpcm_decode, ms_block(2, 16, -1, 0, {0x00, 0x00}), 3),
              (std::vector<int16_t>{0, -1, -1}));
}

TEST(MsAdpcm, StereoNibblesAlternateHighLeft)
{
    CodingUnderTest stream(0x0002, 2, 16, 4, ms_extra(4, {{0, 0}}));
    Bytes block{0, 0};
    for (int16_t value : {16, 32, 1, 2, 3, 4})  // deltas, sample1s, sample2s
        put_le(block, static_cast<uint16_t>(value), 2);
    block = block + Bytes{0x12, 0xF0};
    EXPECT_EQ(stream.decode(wav_msadpcm_decode, block, 4), (std::vector<int16_t>{3, 4, 1, 2, 16, 64, -16, 0}));
}

TEST(MsAdpcm, PredictionAndDeltaDoNotOverflow)
{
    // Was: sample x coefficient sums and a delta tripled code after code
    // overflowed 32 bits (undefined behaviour; the sanitizer build stops).
    CodingUnderTest stream(0x0002, 1, 7 + 32, 4, ms_extra(66, {{-32768, -32768}, {0, 0}}));
    std::vector<int16_t> out =
        stream.decode(wav_msadpcm_decode, ms_block(0, -32768, -32768, -32768, Bytes(32, 0x77)), 66);
    EXPECT_EQ(out[2], 32767) << "the product sum saturates";
    CodingUnderTest grow(0x0002, 1, 7 + 32, 4, ms_extra(66, {{0, 0}}));
    out = grow.decode(wav_msadpcm_decode, ms_block(0, 32767, 0, 0, Bytes(32, 0x77)), 66);
    EXPECT_EQ(out.back(), 32767) << "a delta grown past 32 bits stays saturated";
}

TEST(MsAdpcm, SetUpRefusesWhatItCannotDecode)
{
    // Was: coefficient pairs were read beyond the chunk, and a chunk too
    // short for the count was read past its end.
    struct Case {
        const char *what;
        uint16_t channels, bits, block_align;
        Bytes extra;
    };
    Bytes short_chunk;
    put_le(short_chunk, 2, 2);
    put_le(short_chunk, 32, 2);  // a 20-byte chunk: no coefficient count
    const Case cases[] = {
        {"3-bit codes", 1, 3, 256, ms_extra(500, kStandardCoefs)},
        {"20-byte chunk", 1, 4, 256, short_chunk},
        {"no coefficient pairs", 1, 4, 256, ms_extra(500, {})},
        {"more pairs than the chunk holds", 1, 4, 256, ms_extra(500, kStandardCoefs, 8)},
        {"samples per block 0", 1, 4, 256, ms_extra(0, kStandardCoefs)},
        {"block below its header", 2, 4, 13, ms_extra(2, kStandardCoefs)},
    };
    for (const Case &c : cases) {
        CodingUnderTest stream(0x0002, c.channels, c.block_align, c.bits, c.extra);
        EXPECT_EQ(wav_msadpcm_init(&stream.record), WAV_INIT_UNUSABLE) << c.what;
    }
}

TEST(MsAdpcm, SamplesPerBlockIsCappedAtWhatTheBlockHolds)
{
    // Was: a block promising more frames than its bytes hold was decoded
    // from the bytes behind it.
    struct Case {
        uint16_t channels, block_align;
        uint32_t holds;
    };
    for (const Case &c : {Case{1, 17, 22}, Case{2, 14, 2}, Case{2, 24, 12}, Case{1, 256, 500}}) {
        CodingUnderTest stream(0x0002, c.channels, c.block_align, 4, ms_extra(65535, kStandardCoefs));
        ASSERT_EQ(wav_msadpcm_init(&stream.record), WAV_INIT_OK);
        EXPECT_EQ(stream.record.samples_per_block, c.holds) << c.channels << " channels, " << c.block_align;
        stream.decode(wav_msadpcm_decode, Bytes(c.block_align, 0x5C), static_cast<int>(c.holds));
    }
    CodingUnderTest within(0x0002, 1, 256, 4, ms_extra(400, kStandardCoefs));
    ASSERT_EQ(wav_msadpcm_init(&within.record), WAV_INIT_OK);
    EXPECT_EQ(within.record.samples_per_block, 400u) << "a field within the block stays";
}

}  // namespace
