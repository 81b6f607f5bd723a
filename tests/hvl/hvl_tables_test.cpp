// The wave, filter and pan tables against values worked out from their
// formulas.
#include <gtest/gtest.h>

#include <vector>

#include "hvl_tables.h"

namespace {

using namespace zb::hvl;

// Widened to int so that gtest prints numbers instead of characters when a comparison fails.
std::vector<int> bytes_of(const int8_t *at, size_t count) { return std::vector<int>(at, at + count); }

TEST(HvlTables, PanMultipliers)
{
    HvlBuildTables();
    // The squares of the two sides add up to nearly the same sum at each of these pans: 2 x 180 x
    // 180 = 64800 in the middle and 254 x 254 = 64516 at the ends. A voice keeps its loudness as
    // it moves across.
    const struct {
        int pan, left, right;
    } cases[] = {{0, 254, 0}, {32, 250, 49}, {64, 235, 97}, {128, 180, 180}, {193, 96, 236}, {255, 0, 254}};
    for (const auto &c : cases) {
        EXPECT_EQ(HvlPanLeft(c.pan), c.left) << "pan " << c.pan;
        EXPECT_EQ(HvlPanRight(c.pan), c.right) << "pan " << c.pan;
    }
}

TEST(HvlTables, WaveShapes)
{
    int8_t wave[128];
    // The step is a whole number, 255 / (length - 1): 85 for 4 bytes, which ends exactly on 127,
    // but 36 for 8 bytes, which stops at 124.
    HvlBuildSawtooth(wave, 4);
    EXPECT_EQ(bytes_of(wave, 4), (std::vector<int>{-128, -43, 42, 127}));
    HvlBuildSawtooth(wave, 8);
    EXPECT_EQ(bytes_of(wave, 8), (std::vector<int>{-128, -92, -56, -20, 16, 52, 88, 124}));
    // Triangles start at zero, and the upper peak is 127 because 128 does not fit in an int8_t.
    HvlBuildTriangle(wave, 4);
    EXPECT_EQ(bytes_of(wave, 4), (std::vector<int>{0, 127, 0, -128}));
    HvlBuildTriangle(wave, 8);
    EXPECT_EQ(bytes_of(wave, 8), (std::vector<int>{0, 64, 127, 64, 0, -64, -128, -64}));
    int8_t noise[8];
    HvlBuildNoise(noise, sizeof noise);
    EXPECT_EQ(bytes_of(noise, 8), (std::vector<int>{127, 127, -88, -30, 120, 62, 44, -110}));
}

TEST(HvlTables, SquareKHasItsWidthOfHighBytes)
{
    std::vector<int8_t> squares(32 * 128);
    HvlBuildSquares(squares.data());
    for (int k : {0, 1, 15, 31}) {
        const int8_t *square = squares.data() + k * 128;
        // Square 0 has 126 low bytes and 2 high ones. Each further square moves two bytes over,
        // until square 31 is 64 and 64.
        int low = 126 - 2 * k;
        for (int i = 0; i < 128; ++i)
            ASSERT_EQ(square[i], i < low ? -128 : 127) << "square " << k << " byte " << i;
    }
}

TEST(HvlTables, FilterSetsHoldTheFilteredWaves)
{
    HvlBuildTables();
    // Position 1 flattens the triangle 0, 127, 0, -128 to almost nothing, while position 33 keeps
    // nearly its full swing.
    EXPECT_EQ(bytes_of(HvlFilterSet(1) + kTrianglesOffset, 4), (std::vector<int>{2, 3, 4, 3}));
    EXPECT_EQ(bytes_of(HvlFilterSet(33) + kTrianglesOffset, 4), (std::vector<int>{0, 126, -14, -128}));
    const int8_t *unfiltered = HvlFilterSet(kUnfilteredFilterPos);
    // Positions count from 1, and 31 sets lie before the unfiltered one.
    EXPECT_EQ(unfiltered, HvlWaveTable() + 31 * kFilterSetBytes);
    EXPECT_EQ(bytes_of(unfiltered + kTrianglesOffset + kWaveOffsets[1], 8),
              (std::vector<int>{0, 64, 127, 64, 0, -64, -128, -64}));
    EXPECT_EQ(bytes_of(unfiltered + kSawtoothsOffset, 4), (std::vector<int>{-128, -43, 42, 127}));
    EXPECT_EQ(unfiltered[kSquaresOffset + 31 * 128], -128);
    EXPECT_EQ(unfiltered[kSquaresOffset + 31 * 128 + 64], 127);
    EXPECT_EQ(bytes_of(unfiltered + kNoiseOffset, 3), (std::vector<int>{127, 127, -88}));
    // Position 0 (a voice that never had an instrument) reads the unfiltered set.
    EXPECT_EQ(HvlFilterSet(0), unfiltered);
}

}  // namespace
