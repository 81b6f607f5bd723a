/*
 * Computes the wave and pan tables by arithmetic. The generators write the raw triangles,
 * sawtooths, squares and noise into the unfiltered set, and a two-pass filter derives the sets
 * below and above it from those bytes, so the generators have to run first. The results live in
 * static arrays that the accessors read without a lock and without building them, so a caller has
 * to let HvlBuildTables return before it reads.
 */
#include "hvl_tables.h"

#include <cmath>
#include <mutex>

namespace zb::hvl {
namespace {

int8_t g_waves[kWaveTableBytes];
int32_t g_pan_left[256];
int32_t g_pan_right[256];

constexpr int kTrianglesAndSawtooths = 12;
constexpr int kSquareCount = 32;
constexpr int kSquareBytes = 128;

// `bits` has to be 1 to 31: with 0 the right shift would be by 32, which is undefined for a 32-bit
// value.
uint32_t rotate_left(uint32_t value, int bits) { return value << bits | value >> (32 - bits); }

// The pan curves are quarter sines stepped by pi/512 by repeated addition;
// the left one starts at pi/2 rounded to single precision, which lies just
// above pi/2, so pan 0 gives 254 and not 255.
void build_pan_tables()
{
    double left_angle = static_cast<double>(static_cast<float>(M_PI / 2));
    double right_angle = 0;
    constexpr double kStep = 0.006135923151542565;
    for (int i = 0; i < 256; ++i) {
        g_pan_left[i] = static_cast<int32_t>(std::sin(left_angle) * 255);
        g_pan_right[i] = static_cast<int32_t>(std::sin(right_angle) * 255);
        left_angle += kStep;
        right_angle += kStep;
    }
    // The sine gives 1 here, as sin(pi - pi/512) * 255 is about 1.56, so full right needs this to
    // mute the left side.
    g_pan_left[255] = 0;
    g_pan_right[0] = 0;
}

double clamp_wave(double value) { return value < -128 ? -128 : value > 127 ? 127 : value; }

// One wave through the state-variable filter at `f`: twice round, the second
// pass writing the low-pass and high-pass outputs.
void filter_wave(const int8_t *in, size_t length, double f, int8_t *low_out, int8_t *high_out)
{
    // The first pass only settles `mid` and `low`; the second then starts from the state the
    // wave's end left, as in a looped wave. `low` uses the `mid` just updated, so the order of the
    // two lines matters.
    double mid = 0, low = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < length; ++i) {
            double high = in[i] - mid - low;
            mid = clamp_wave(mid + clamp_wave(high) * f);
            low = clamp_wave(low + mid * f);
            if (pass == 1) {
                low_out[i] = static_cast<int8_t>(static_cast<int>(clamp_wave(low)));
                high_out[i] = static_cast<int8_t>(static_cast<int>(clamp_wave(high)));
            }
        }
    }
}

void build_tables()
{
    int8_t *unfiltered = g_waves + (kUnfilteredFilterPos - 1) * kFilterSetBytes;
    for (int n = 0; n <= 5; ++n) {
        HvlBuildTriangle(unfiltered + kTrianglesOffset + kWaveOffsets[n], 4 << n);
        HvlBuildSawtooth(unfiltered + kSawtoothsOffset + kWaveOffsets[n], 4 << n);
    }
    HvlBuildSquares(unfiltered + kSquaresOffset);
    HvlBuildNoise(unfiltered + kNoiseOffset, kNoiseBytes);
    HvlBuildFilterSets(g_waves);
    build_pan_tables();
}

}  // namespace

void HvlBuildSawtooth(int8_t *buffer, int length)
{
    // Length 4 gives step 85 and the samples -128, -43, 42, 127. Length 128 gives step 2 and ends
    // at 126, because the division drops its remainder. A length of 1 would divide by zero.
    int step = 256 / (length - 1);
    int value = -128;
    for (int i = 0; i < length; ++i) {
        buffer[i] = static_cast<int8_t>(value);
        value += step;
    }
}

void HvlBuildTriangle(int8_t *buffer, int length)
{
    // The length has to be a multiple of 4 and at least 4. Length 8 gives 0, 64, 127, 64, 0, -64,
    // -128, -64.
    int quarter = length / 4;
    int step = 128 / quarter;
    int at = 0;
    for (int i = 0; i < quarter; ++i)
        buffer[at++] = static_cast<int8_t>(i * step);
    // The peak would be 128, which int8_t cannot hold; the mirrored half turns this 127 into -128.
    buffer[at++] = 127;
    for (int i = 1; i < quarter; ++i)
        buffer[at++] = static_cast<int8_t>(128 - i * step);
    for (int i = 0; i < length / 2; ++i)
        buffer[at + i] = buffer[i] == 127 ? -128 : static_cast<int8_t>(-buffer[i]);
}

void HvlBuildSquares(int8_t *buffer)
{
    for (int k = 0; k < kSquareCount; ++k) {
        // Square k ends in 2 + 2k high samples: 2 of 128 for k = 0, and 64, an even square, for k
        // = 31.
        int low = kSquareBytes - 2 - 2 * k;
        for (int i = 0; i < kSquareBytes; ++i)
            *buffer++ = i < low ? -128 : 127;
    }
}

void HvlBuildNoise(int8_t *buffer, size_t length)
{
    uint32_t r = 0x41595321;
    for (size_t i = 0; i < length; ++i) {
        // Bit 8 forces the sample to 127, so the start value, which has it set, gives 127 first.
        buffer[i] = r & 0x100 ? 127 : static_cast<int8_t>(r & 0xFF);
        uint32_t t = rotate_left(r, 27);
        t ^= 0x9A;
        uint32_t u = rotate_left(t, 2);
        // The sum is cut to 16 bits so that no carry reaches the upper half, which passes through
        // unchanged.
        uint32_t mixed = ((u & 0xFFFF) ^ (((t & 0xFFFF) + (u & 0xFFFF)) & 0xFFFF)) & 0xFFFF;
        u = (u & 0xFFFF0000u) | mixed;
        r = rotate_left(u, 29);
    }
}

void HvlBuildFilterSets(int8_t *sets)
{
    const int8_t *unfiltered = sets + (kUnfilteredFilterPos - 1) * kFilterSetBytes;
    // The 45 waves of a set, each filtered on its own: 12 triangles and
    // sawtooths, 32 squares and the noise.
    size_t starts[kTrianglesAndSawtooths + kSquareCount + 1];
    size_t lengths[kTrianglesAndSawtooths + kSquareCount + 1];
    int count = 0;
    for (size_t block : {kTrianglesOffset, kSawtoothsOffset})
        for (int n = 0; n <= 5; ++n) {
            starts[count] = block + kWaveOffsets[n];
            lengths[count++] = size_t{4} << n;
        }
    for (int k = 0; k < kSquareCount; ++k) {
        starts[count] = kSquaresOffset + size_t{kSquareBytes} * k;
        lengths[count++] = kSquareBytes;
    }
    starts[count] = kNoiseOffset;
    lengths[count++] = kNoiseBytes;

    for (int j = 0; j < kUnfilteredFilterPos - 1; ++j) {
        // f runs from 0.1 at j = 0 to 1.225 at j = 30. Set 31 is skipped on both sides, since it
        // is the input.
        double f = (8 + 3 * j) * 1.25 / 100;
        int8_t *low = sets + j * kFilterSetBytes;
        int8_t *high = sets + (kUnfilteredFilterPos + j) * kFilterSetBytes;
        for (int w = 0; w < count; ++w)
            filter_wave(unfiltered + starts[w], lengths[w], f, low + starts[w], high + starts[w]);
    }
}

void HvlBuildTables()
{
    static std::once_flag built;
    // A thread that calls during the build waits here until the tables are complete.
    std::call_once(built, build_tables);
}

const int8_t *HvlWaveTable() { return g_waves; }

const int8_t *HvlFilterSet(int filter_pos)
{
    if (filter_pos < 1 || filter_pos > kFilterSets)
        filter_pos = kUnfilteredFilterPos;
    return g_waves + (filter_pos - 1) * kFilterSetBytes;
}

// The mask wraps instead of clamping: 256 reads pan 0 and -1 reads pan 255.
int32_t HvlPanLeft(int pan) { return g_pan_left[pan & 255]; }
int32_t HvlPanRight(int pan) { return g_pan_right[pan & 255]; }

}  // namespace zb::hvl
