// The 14.4 and 28.8 decoders: the tables against the values the format
// gives, the bit layouts, the worked values of single steps, and properties
// of long runs. The decoded sound of real streams is checked end to end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>

#include "ra144.h"
#include "ra144_tables.h"
#include "ra288.h"
#include "ra288_tables.h"

namespace {

using zb::ra::Ra144Decoder;
using zb::ra::Ra288Decoder;

// Writes fields into a frame, most significant bit first (14.4) or least
// significant bit first (28.8).
class BitWriter {
public:
    // The bytes start at zero because put only ORs bits in. The size is fixed: the fields written
    // must fit into bytes x 8 bits, as put does not check.
    explicit BitWriter(size_t bytes, bool msb_first) : bytes_(bytes, 0), msb_first_(msb_first) {}
    // Appends the low bits of value at the current position; higher bits of value are ignored.
    void put(uint32_t value, uint32_t bits)
    {
        for (uint32_t i = 0; i < bits; ++i, ++position_) {
            // The order applies both to the bits of the value and to their places in the byte: 6
            // in 3 bits gives 0xC0 as the first byte with the most significant bit first, and 0x06
            // with the least significant first.
            uint32_t bit = msb_first_ ? (value >> (bits - 1 - i)) & 1 : (value >> i) & 1;
            uint32_t shift = msb_first_ ? 7 - (position_ & 7) : position_ & 7;
            bytes_[position_ >> 3] |= static_cast<uint8_t>(bit << shift);
        }
    }
    const std::vector<uint8_t> &bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    bool msb_first_;
    // Counted in bits over the whole frame: the upper part picks the byte, the low three bits the
    // place in it.
    uint32_t position_ = 0;
};

// The generator belongs to the caller and is seeded with a constant, so a failing run can be
// repeated.
std::vector<uint8_t> random_bytes(std::mt19937 &random, size_t count)
{
    std::vector<uint8_t> bytes(count);
    for (uint8_t &b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

TEST(Ra144Tables, ValuesTheFormatGives)
{
    EXPECT_EQ(Ra144Decoder::energy_of(0), 0u);
    EXPECT_EQ(Ra144Decoder::energy_of(1), 16u);
    EXPECT_EQ(Ra144Decoder::energy_of(2), 20u);
    EXPECT_EQ(Ra144Decoder::energy_of(3), 25u);
    EXPECT_EQ(Ra144Decoder::energy_of(28), 8192u);
    EXPECT_EQ(Ra144Decoder::energy_of(31), 16345u);
    EXPECT_EQ(Ra144Decoder::reflection_of(0, 0), -4041);
    EXPECT_EQ(Ra144Decoder::reflection_of(0, 63), 3814);
    EXPECT_EQ(Ra144Decoder::reflection_of(1, 31), 4020);
    EXPECT_EQ(Ra144Decoder::reflection_of(9, 3), 1483);
    EXPECT_EQ(std::vector<int16_t>(zb::ra::kGainMantissas[0], zb::ra::kGainMantissas[0] + 3),
              (std::vector<int16_t>{541, 956, 768}));
    EXPECT_EQ(std::vector<int16_t>(zb::ra::kGainShifts[0], zb::ra::kGainShifts[0] + 3),
              (std::vector<int16_t>{14, 14, 14}));
    EXPECT_EQ(std::vector<uint32_t>(zb::ra::kCodebookEnergy1, zb::ra::kCodebookEnergy1 + 4),
              (std::vector<uint32_t>{314527, 295599, 293848, 280320}));
    // The square root table: floor(1024 x root), scaled by 4 and by the
    // shifts that bring x below 4096.
    EXPECT_EQ(Ra144Decoder::t_sqrt(0), 0u);
    EXPECT_EQ(Ra144Decoder::t_sqrt(100), 40960u);
    EXPECT_EQ(Ra144Decoder::t_sqrt(2), 1448u * 4);
    // Dividing 16384 by 4 twice gives 1024, whose root 32 makes 32768 in the table; times 4 for
    // the scale and 2 for each division that is 524288, or 4096 x 128.
    EXPECT_EQ(Ra144Decoder::t_sqrt(16384), 4096u * 128);
}

TEST(Ra144Decoder, UnpacksTheFieldsMostSignificantBitFirst)
{
    BitWriter w(20, true);
    // These widths add up to 38 bits. With 5 for the energy and 4 x 29 for the subblocks a frame
    // uses 159 of its 160 bits.
    const uint32_t refl_bits[10] = {6, 5, 5, 4, 4, 3, 3, 3, 3, 2};
    for (uint32_t i = 0; i < 10; ++i)
        w.put((i * 7 + 1) & ((1u << refl_bits[i]) - 1), refl_bits[i]);
    w.put(28, 5);
    // Within a subblock the four values differ, so exchanged fields show up, and each fits its
    // width: the largest lag is 94, the largest gain 183.
    for (uint32_t n = 0; n < 4; ++n) {
        w.put(n * 31 + 1, 7);   // lag
        w.put(n * 60 + 3, 8);   // gain
        w.put(n * 17 + 5, 7);   // codebook 1
        w.put(127 - n * 9, 7);  // codebook 2
    }
    Ra144Decoder::Fields f = Ra144Decoder::unpack(w.bytes().data());
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(f.reflection[i], (i * 7 + 1) & ((1u << refl_bits[i]) - 1)) << i;
    EXPECT_EQ(f.energy, 28u);
    for (uint32_t n = 0; n < 4; ++n) {
        EXPECT_EQ(f.subblock[n].lag, n * 31 + 1);
        EXPECT_EQ(f.subblock[n].gain, n * 60 + 3);
        EXPECT_EQ(f.subblock[n].codebook1, n * 17 + 5);
        EXPECT_EQ(f.subblock[n].codebook2, 127 - n * 9);
    }
}

TEST(Ra144Decoder, ReflectionAndPredictorCoefficients)
{
    // With no reflection the residual energy is the factor itself.
    const int32_t none[10] = {};
    EXPECT_EQ(Ra144Decoder::rms(none, 8192), 8192u);
    // Stable sets from the tables come back from the step-down within the
    // rounding of the two conversions.
    std::mt19937 random(144);
    // The table values are halved to keep away from the largest ones, -4041 becoming -2020. The
    // index is a raw random number, so the test relies on reflection_of to bring it into the
    // table's range.
    for (int trial = 0; trial < 200; ++trial) {
        int32_t k[10], p[10], back[10];
        for (uint32_t i = 0; i < 10; ++i)
            k[i] = Ra144Decoder::reflection_of(i, random()) / 2;
        // The two conversions are inverses: k goes to predictor coefficients and has to come back
        // from them, within 48 either way.
        Ra144Decoder::step_up(k, p);
        ASSERT_TRUE(Ra144Decoder::step_down(p, back)) << "trial " << trial;
        for (uint32_t i = 0; i < 10; ++i)
            EXPECT_NEAR(back[i], k[i], 48) << "trial " << trial << " coefficient " << i;
    }
    // A predictor whose reflection coefficients leave the unit circle.
    const int32_t unstable[10] = {-8000, 4000, 0, 0, 0, 0, 0, 0, 0, 3000};
    int32_t k[10];
    EXPECT_FALSE(Ra144Decoder::step_down(unstable, k));
}

TEST(Ra144Decoder, ZeroFramesAreSilence)
{
    Ra144Decoder decoder;
    std::vector<uint8_t> zero(20, 0);
    // Filled with ones, so that the first frame shows whether each of the 160 samples is written.
    // The later frames check that the state carried over stays silent as well.
    std::vector<int16_t> out(160, 1);
    for (int i = 0; i < 3; ++i) {
        decoder.decode(zero.data(), out.data());
        EXPECT_EQ(out, std::vector<int16_t>(160, 0));
    }
}

TEST(Ra144Decoder, TheLastBitHasNoEffect)
{
    std::mt19937 random(160);
    // Two decoders, because each keeps state from frame to frame. They get the same stream but for
    // the flipped bit, so an effect on the state would also show in later frames.
    Ra144Decoder a, b;
    std::vector<int16_t> out_a(160), out_b(160);
    for (int frame = 0; frame < 200; ++frame) {
        std::vector<uint8_t> bytes = random_bytes(random, 20);
        a.decode(bytes.data(), out_a.data());
        // The last bit of the frame, the one left over behind the 159 bits of fields. The first
        // decoder has already read the bytes unflipped.
        bytes[19] ^= 1;
        b.decode(bytes.data(), out_b.data());
        ASSERT_EQ(out_a, out_b) << "frame " << frame;
    }
}

// Builds a 28.8 frame from up to 32 codes, with 0 for those not given, so an empty list is an
// all-zero frame. Sixteen pairs of 9 and 10 bits make 304 bits, exactly 38 bytes.
std::vector<uint8_t> frame_288(const std::vector<uint32_t> &codes)
{
    BitWriter w(38, false);
    for (size_t k = 0; k < 32; ++k)
        w.put(k < codes.size() ? codes[k] : 0, (k & 1) ? 10 : 9);
    return w.bytes();
}

TEST(Ra288Tables, ValuesTheFormatGives)
{
    const float vector0[5] = {0.32617188f, -1.4404297f, -0.6123047f, -0.87402344f, -1.246582f};
    const float vector1[5] = {-2.4570312f, -2.2348633f, -0.5102539f, 1.4199219f, 1.6201172f};
    for (int j = 0; j < 5; ++j) {
        // Compared exactly, since these are stored constants and not computed values.
        EXPECT_EQ(zb::ra::kShapeCodebook[0][j], vector0[j]);
        EXPECT_EQ(zb::ra::kShapeCodebook[1][j], vector1[j]);
    }
    const float first[4] = {0.576691f, 0.580838f, 0.585014f, 0.58922f};
    const float last[4] = {0.18997192f, 0.14285278f, 0.09542847f, 0.04776001f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(zb::ra::kSynthesisWindow[i], first[i]);
        // The window has 111 values, so its last four are at 107 to 110.
        EXPECT_EQ(zb::ra::kSynthesisWindow[107 + i], last[i]);
    }
}

TEST(Ra288Decoder, DeinterleavesASliceByTwelves)
{
    std::vector<uint8_t> source(72 * 38), destination(72 * 38);
    // Each stored frame is filled with its own number, so one byte per frame is enough to see
    // where it went.
    for (uint32_t i = 0; i < 72; ++i)
        std::fill_n(source.begin() + i * 38, 38, static_cast<uint8_t>(i));
    Ra288Decoder::deinterleave(source.data(), destination.data(), 72 * 38);
    std::vector<uint8_t> order(72);
    for (uint32_t i = 0; i < 72; ++i)
        order[i] = destination[i * 38];
    // The expected places follow from 6 x 12 = 72: stored frame s goes to 12 x (s mod 6) + s / 6.
    // Frame 6 goes to 1, and frame 71 to 60 + 11 = 71.
    EXPECT_EQ(order[0], 0);
    EXPECT_EQ(order[12], 1) << "stored frame 1 becomes decoded frame 12";
    EXPECT_EQ(order[24], 2);
    EXPECT_EQ(order[1], 6);
    EXPECT_EQ(order[71], 71) << "the last frame stays last";
    // The checks above cover five places only. Sorting shows that no frame is lost or doubled,
    // whatever the order.
    std::vector<uint8_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    for (uint32_t i = 0; i < 72; ++i)
        EXPECT_EQ(sorted[i], i) << "every frame lands once";
}

TEST(Ra288Decoder, UnpacksNineAndTenBitCodesLeastSignificantBitFirst)
{
    std::vector<uint32_t> codes(32);
    // The codes fall from 511 to 301 in 9 bits and from 1010 to 620 in 10 bits, so each has its
    // top bit set and a code cut short at a byte boundary is noticed.
    for (uint32_t k = 0; k < 32; ++k)
        codes[k] = (k & 1) ? 1023 - k * 13 : 511 - k * 7;
    uint32_t unpacked[32];
    Ra288Decoder::unpack(frame_288(codes).data(), unpacked);
    for (uint32_t k = 0; k < 32; ++k)
        EXPECT_EQ(unpacked[k], codes[k]) << k;
    // The first code is the low 9 bits of the first two bytes.
    const uint8_t first[38] = {0xFF, 0xFE};
    Ra288Decoder::unpack(first, unpacked);
    EXPECT_EQ(unpacked[0], 0xFFu);
    // The upper seven bits of 0xFE are the low bits of the second code; its other three come from
    // the zero byte that follows.
    EXPECT_EQ(unpacked[1], 0x7Fu);
}

TEST(Ra288Decoder, AZeroFrameOnAFreshStateGivesShapeZeroAtTheStartingGain)
{
    // Before the first adaptation the predictors are zero: every subframe is
    // shape 0 x 10^(32/20) x 0.515625 x 8, truncated.
    Ra288Decoder decoder;
    std::vector<int16_t> out(160);
    decoder.decode(frame_288({}).data(), out.data());
    // The factors multiply to about 164.22: 0.32617 x 164.22 is 53.56 and becomes 53, and -1.44043
    // x 164.22 is -236.5 and becomes -236.
    const std::vector<int16_t> subframe = {53, -236, -100, -143, -204};
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(std::vector<int16_t>(out.begin() + 5 * s, out.begin() + 5 * s + 5), subframe) << "subframe " << s;

    // Gain index 4 is index 0 negated.
    Ra288Decoder negated;
    // Only the first code is 4, so only the first five samples are compared. Truncation towards
    // zero makes them exact opposites; rounding down would turn -53.56 into -54.
    negated.decode(frame_288({4}).data(), out.data());
    for (int j = 0; j < 5; ++j)
        EXPECT_EQ(out[j], -subframe[j]);
}

TEST(Ra288Decoder, StaysBoundedOverLongRandomStreams)
{
    // Fixed seeds, and a fresh decoder for each, so that a failure names a stream that can be
    // decoded again.
    for (uint32_t seed : {1u, 2u, 3u}) {
        std::mt19937 random(seed);
        Ra288Decoder decoder;
        std::vector<int16_t> out(160);
        int32_t peak = 0;
        for (int frame = 0; frame < 1500; ++frame) {  // 30 s
            decoder.decode(random_bytes(random, 38).data(), out.data());
            for (int16_t s : out)
                peak = std::max(peak, std::abs(int32_t{s}));
        }
        // The bound lies a little below the 16-bit limits, so a sample stuck at either limit fails
        // too.
        EXPECT_LE(peak, 32760) << "seed " << seed;
        // Looks for two neighbouring samples that differ in the last frame. Finding none means the
        // output has become constant, be it silence or a fixed level.
        EXPECT_NE(std::adjacent_find(out.begin(), out.end(), std::not_equal_to<>()), out.end())
            << "seed " << seed << ": still sounding at the end";
    }
}

}  // namespace
