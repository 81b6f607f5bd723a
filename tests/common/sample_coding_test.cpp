// The G.711 expansions and the float conversion that WAVE and AU share.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "coding/sample_coding.h"
#include "fixtures/sample_encoders.h"

namespace {

using zb::coding::alaw_to_linear;
using zb::coding::float_to_linear;
using zb::coding::ulaw_to_linear;

TEST(SampleCoding, G711WorkedValues)
{
    EXPECT_EQ(alaw_to_linear(0xD5), 8);
    EXPECT_EQ(alaw_to_linear(0x55), -8);
    EXPECT_EQ(alaw_to_linear(0xAA), 32256);
    EXPECT_EQ(alaw_to_linear(0x2A), -32256);
    EXPECT_EQ(ulaw_to_linear(0xFF), 0);
    EXPECT_EQ(ulaw_to_linear(0x00), -32124);
    EXPECT_EQ(ulaw_to_linear(0x80), 32124);
}

// Every code expands to a value that the standard's compression maps back
// to the same code (µ-law has two codes for zero).
TEST(SampleCoding, G711ExpansionsInvertTheCompression)
{
    for (int code = 0; code < 256; ++code) {
        auto c = static_cast<uint8_t>(code);
        EXPECT_EQ(zb::fixtures::alaw_compress(alaw_to_linear(c)), c) << "A-law " << code;
        EXPECT_EQ(zb::fixtures::ulaw_compress(ulaw_to_linear(c)), code == 0x7F ? 0xFF : c) << "µ-law " << code;
    }
}

TEST(SampleCoding, G711SpansMatchSingleCodes)
{
    uint8_t codes[256];
    for (int i = 0; i < 256; ++i)
        codes[i] = static_cast<uint8_t>(255 - i);
    int16_t alaw[256], ulaw[256];
    zb::coding::alaw_expand(codes, alaw, 256);
    zb::coding::ulaw_expand(codes, ulaw, 256);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(alaw[i], alaw_to_linear(codes[i]));
        EXPECT_EQ(ulaw[i], ulaw_to_linear(codes[i]));
    }
}

TEST(SampleCoding, FloatConversion)
{
    struct Case {
        double value;
        int16_t expected;
    } const cases[] = {
        {1.0, 32767}, {-1.0, -32767}, {0.5, 16383}, {-0.5, -16383}, {0.99999, 32766}, {1e-6, 0}, {-1e-6, 0}, {0.0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(float_to_linear(c.value), c.expected) << c.value;
}

// Fault: samples beyond ±1.0 wrapped around (1.5 gave -16386) and NaN gave
// whatever the integer conversion made of it.
TEST(SampleCoding, FloatOutOfRangeSaturates)
{
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        int16_t expected;
    } const cases[] = {
        {1.5, 32767},     {-1.5, -32768}, {1.0000001, 32767}, {-1.00005, -32768}, {1e300, 32767},
        {-1e300, -32768}, {kInf, 32767},  {-kInf, -32768},    {std::nan(""), 0},  {-std::nan(""), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(float_to_linear(c.value), c.expected) << c.value;
}

}  // namespace
