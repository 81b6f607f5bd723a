// The parts the PSG chips share: the 16 envelope shapes at both chips'
// resolutions, and the noise shift register's cycle with each chip's taps.
#include <gtest/gtest.h>

#include <psg/envelope_shapes.h>
#include <psg/noise_register.h>

#include <cstdint>
#include <functional>

namespace {

// Shape s at position p of ramps `n` steps long, the top level n - 1, drawn
// from what the shapes look like on a scope.
template <int n>
void expect_shapes(const zb::psg::EnvelopeLevels<n> &table)
{
    constexpr int top = n - 1;
    auto fall_then_low = [](int p) { return p < n ? top - p : 0; };
    auto rise_then_low = [](int p) { return p < n ? p : 0; };
    auto saw_down = [](int p) { return top - p % n; };
    auto saw_up = [](int p) { return p % n; };
    // One period is two ramps, and the turning level lasts two positions: with n = 16, positions
    // 15 and 16 both give 0, and 31 and 32 both give 15.
    auto triangle_down = [](int p) { return p % (2 * n) < n ? top - p % n : p % n; };
    auto triangle_up = [](int p) { return p % (2 * n) < n ? p % n : top - p % n; };
    auto fall_then_high = [](int p) { return p < n ? top - p : top; };
    auto rise_then_high = [](int p) { return p < n ? p : top; };
    // Indexed by shape number: 0 to 3 draw the same curve as 9, and 4 to 7 the same as 15.
    const std::function<int(int)> shapes[16] = {
        fall_then_low, fall_then_low,  fall_then_low, fall_then_low, rise_then_low, rise_then_low,
        rise_then_low, rise_then_low,  saw_down,      fall_then_low, triangle_down, fall_then_high,
        saw_up,        rise_then_high, triangle_up,   rise_then_low,
    };
    // Four ramps span two triangle periods and show that the one-shot shapes keep their final
    // level.
    for (int shape = 0; shape < 16; ++shape)
        for (int pos = 0; pos < 4 * n; ++pos)
            ASSERT_EQ(table[shape][pos], shapes[shape](pos)) << "shape " << shape << " position " << pos;
}

TEST(PsgEnvelopeShapes, BothResolutionsDrawTheShapesOfRegister13)
{
    {
        // The trace names the resolution, since both calls fail on the same line of the template.
        SCOPED_TRACE("16 steps a ramp");
        expect_shapes<16>(zb::psg::envelope_levels<16>());
    }
    {
        SCOPED_TRACE("32 steps a ramp");
        expect_shapes<32>(zb::psg::envelope_levels<32>());
    }
}

// Counts clocks until start recurs, so start must lie on the cycle itself; otherwise the count
// ends at the 200000 cap.
template <unsigned Tap, bool Inverted>
uint32_t cycle_length(uint32_t start)
{
    zb::psg::NoiseRegister<Tap, Inverted> noise{start};
    uint32_t steps = 0;
    do {
        noise.clock();
        ++steps;
    } while (noise.value != start && steps < 200000);
    return steps;
}

TEST(PsgNoiseRegister, CyclesOfBothChipsTaps)
{
    // The extra parentheses keep the macro from splitting its arguments at the template's comma.
    EXPECT_EQ((cycle_length<2, false>(1)), 114681u) << "the YM2149's";
    // All ones would feed 1 XOR 1, inverted, which is 1 again, and never change; hence 2^17 - 1
    // states.
    EXPECT_EQ((cycle_length<3, true>(0x1FFFE)), 131071u) << "the AY emulator's: every state but all ones";
}

TEST(PsgNoiseRegister, ClockFeedsBit0XorTheTapIntoBit16)
{
    zb::psg::NoiseRegister<2, false> plain{0x00001};
    EXPECT_EQ(plain.clock(), 1u);
    EXPECT_EQ(plain.value, 0x10000u) << "bit 0 leaves, the fed bit enters at the top";
    zb::psg::NoiseRegister<3, true> inverted{0x00009};
    EXPECT_EQ(inverted.clock(), 1u) << "1 XOR 1, inverted";
    EXPECT_EQ(inverted.value, 0x10004u);
    // Bit 0 of 0x10004 is 0, so this 1 is the fed bit, not the one shifted out.
    EXPECT_EQ(inverted.clock(), 1u) << "0 XOR 0, inverted";
}

}  // namespace
