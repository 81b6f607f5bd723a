// The frame conversions of the decoders (WMA, Musepack, FLAC, 8-bit) against the
// per-sample conversions they replace, written here as they stood: every
// edge value must come out the same, through every channel layout.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "coding/frame_conversion.h"

namespace {

using namespace zb::coding;

// The per-sample conversions as the decoders had them.
int16_t nearest_as_before(float sample)
{
    float value = sample * 32768.0f;
    if (std::isnan(value))
        return 0;
    if (value <= -32768.0f)
        return -32768;
    if (value >= 32767.0f)
        return 32767;
    return static_cast<int16_t>(lrintf(value));
}

int16_t floor_as_before(float sample)
{
    float value = std::floor(sample * 32768.0f);
    if (std::isnan(value))
        return 0;
    if (value <= -32768.0f)
        return -32768;
    return value >= 32767.0f ? 32767 : static_cast<int16_t>(value);
}

// NaNs, infinities, zeros, the limits and the half steps around them, the
// half steps of small values, the smallest and largest floats, and a sweep
// of random values over twice the range.
std::vector<float> edge_values()
{
    constexpr float kStep = 1.0f / 32768;
    std::vector<float> values = {
        std::numeric_limits<float>::quiet_NaN(),
        -std::numeric_limits<float>::quiet_NaN(),
        std::numeric_limits<float>::signaling_NaN(),
        std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::max(),
        std::numeric_limits<float>::lowest(),
        std::numeric_limits<float>::denorm_min(),
        -std::numeric_limits<float>::denorm_min(),
        std::numeric_limits<float>::min(),
        0.0f,
        -0.0f,
        1.0f,
        -1.0f,
        2.0f,
        -3.0f,
        0.5f,
    };
    for (float k : {0.0f, 1.0f, 2.0f, 3.0f, 100.0f, 16383.0f, 32765.0f, 32766.0f, 32767.0f, 32768.0f}) {
        for (float half : {-0.5f, 0.5f})
            for (float sign : {-1.0f, 1.0f})
                values.push_back(sign * (k + half) * kStep);
        for (float sign : {-1.0f, 1.0f}) {
            values.push_back(sign * k * kStep);
            values.push_back(std::nextafter(sign * (k + 0.5f) * kStep, 0.0f));
            values.push_back(std::nextafter(sign * (k + 0.5f) * kStep, sign * 2.0f));
        }
    }
    std::mt19937 random(29);
    std::uniform_real_distribution<float> spread(-2.0f, 2.0f);
    for (int i = 0; i < 4000; ++i)
        values.push_back(spread(random));
    return values;
}

TEST(FrameConversion, FloatRoundingMatchesLrintfOnEveryEdge)
{
    EXPECT_EQ(float_to_16bit_nearest(0.5f / 32768), 0);  // ties to even
    EXPECT_EQ(float_to_16bit_nearest(1.5f / 32768), 2);
    EXPECT_EQ(float_to_16bit_nearest(-2.5f / 32768), -2);
    EXPECT_EQ(float_to_16bit_nearest(32766.5f / 32768), 32766);
    EXPECT_EQ(float_to_16bit_nearest(-32767.5f / 32768), -32768);
    EXPECT_EQ(float_to_16bit_nearest(1.0f), 32767);
    EXPECT_EQ(float_to_16bit_nearest(std::numeric_limits<float>::quiet_NaN()), 0);
    for (float value : edge_values())
        EXPECT_EQ(float_to_16bit_nearest(value), nearest_as_before(value)) << value;
}

TEST(FrameConversion, FloatFloorMatchesTheShiftOfTheFixedPointScale)
{
    EXPECT_EQ(float_to_16bit_floor(0x4000 / 536870912.0f), 1);  // the fixed-point worked values
    EXPECT_EQ(float_to_16bit_floor(0x20000000 / 536870912.0f), 32767);
    EXPECT_EQ(float_to_16bit_floor(-0x20000000 / 536870912.0f), -32768);
    EXPECT_EQ(float_to_16bit_floor(-0.5f / 32768), -1);
    EXPECT_EQ(float_to_16bit_floor(-std::numeric_limits<float>::infinity()), -32768);
    for (float value : edge_values())
        EXPECT_EQ(float_to_16bit_floor(value), floor_as_before(value)) << value;
}

// Planes of `frames` values each, cycling through `values` from a different
// place in each channel.
template <typename T>
std::vector<std::vector<T>> planes_of(const std::vector<T> &values, uint32_t channels, size_t frames)
{
    std::vector<std::vector<T>> planes(channels, std::vector<T>(frames));
    for (uint32_t c = 0; c < channels; ++c)
        for (size_t i = 0; i < frames; ++i)
            planes[c][i] = values[(i + 7 * c) % values.size()];
    return planes;
}

template <typename T>
std::vector<const T *> pointers_to(const std::vector<std::vector<T>> &planes)
{
    std::vector<const T *> pointers;
    for (const auto &plane : planes)
        pointers.push_back(plane.data());
    return pointers;
}

constexpr int16_t kGuard = 0x5A5A;

// Lengths that leave every tail a vector loop can leave, and counts of
// channels with and without their own loop.
TEST(FrameConversion, PlanarFloatInterleavesFrameByFrameFromTheOffset)
{
    const std::vector<float> values = edge_values();
    for (uint32_t channels : {1u, 2u, 3u, 6u}) {
        for (size_t frames : {size_t{0}, size_t{1}, size_t{7}, size_t{33}, size_t{1000}}) {
            const size_t first = 5;
            auto planes = planes_of(values, channels, first + frames);
            std::vector<int16_t> out(frames * channels + 1, kGuard);
            planar_float_to_16bit(pointers_to(planes).data(), channels, first, frames, out.data());
            for (size_t i = 0; i < frames; ++i)
                for (uint32_t c = 0; c < channels; ++c)
                    ASSERT_EQ(out[i * channels + c], nearest_as_before(planes[c][first + i]))
                        << channels << " channels, frame " << i << ", channel " << c;
            EXPECT_EQ(out.back(), kGuard) << channels << " channels, " << frames << " frames";
        }
    }
}

TEST(FrameConversion, InterleavedFloatFloorsEverySample)
{
    const std::vector<float> values = edge_values();
    std::vector<int16_t> out(values.size() + 1, kGuard);
    float_floor_to_16bit(values.data(), values.size(), out.data());
    for (size_t i = 0; i < values.size(); ++i)
        ASSERT_EQ(out[i], floor_as_before(values[i])) << values[i];
    EXPECT_EQ(out.back(), kGuard);
}

// Every value of the 8SVX and AU 8-bit samples, at a length that leaves a
// tail after the vector loop.
TEST(FrameConversion, Signed8BitSamplesScaleBy256)
{
    std::vector<int8_t> samples(300);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int8_t>(i * 7);
    std::vector<int16_t> out(samples.size() + 1, kGuard);
    signed8_to_16bit(samples.data(), samples.size(), out.data());
    for (size_t i = 0; i < samples.size(); ++i)
        ASSERT_EQ(out[i], samples[i] * 256) << i;
    EXPECT_EQ(out.back(), kGuard);
    EXPECT_EQ(out[0], 0);
    int8_t extremes[] = {-128, 127};
    signed8_to_16bit(extremes, 2, out.data());
    EXPECT_EQ(out[0], -32768);
    EXPECT_EQ(out[1], 32512);
}

// Every width: the samples of the width shift as they did, and values a
// damaged stream puts beyond the width are held to it.
TEST(FrameConversion, PlanarIntegersShiftToSixteenBitsHeldToTheirWidth)
{
    for (uint32_t bits = 4; bits <= 32; ++bits) {
        const int64_t high = (int64_t{1} << (bits - 1)) - 1, low = -high - 1;
        std::vector<int32_t> values;
        for (int64_t v : {low, low + 1, int64_t{-1}, int64_t{0}, int64_t{1}, high / 3, high - 1, high})
            values.push_back(static_cast<int32_t>(v));
        if (bits < 32)
            for (int64_t v : {high + 1, low - 1, int64_t{INT32_MAX}, int64_t{INT32_MIN}})
                values.push_back(static_cast<int32_t>(v));
        for (uint32_t channels : {1u, 2u, 3u}) {
            auto planes = planes_of(values, channels, 41);
            std::vector<int16_t> out(41 * channels + 1, kGuard);
            planar_int_to_16bit(pointers_to(planes).data(), channels, bits, 41, out.data());
            for (size_t i = 0; i < 41; ++i) {
                for (uint32_t c = 0; c < channels; ++c) {
                    int64_t v = std::clamp<int64_t>(planes[c][i], low, high);
                    int64_t expected = bits < 16 ? v * (int64_t{1} << (16 - bits)) : v >> (bits - 16);
                    ASSERT_EQ(out[i * channels + c], expected) << bits << " bits, value " << planes[c][i];
                }
            }
            EXPECT_EQ(out.back(), kGuard);
        }
    }
}

}  // namespace
