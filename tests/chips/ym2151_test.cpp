// The YM2151 core: its tables at the worked values, then measured output
// (pitch by key code and multiple, levels, envelope timing, connections and
// pans).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/audio.h"
#include "ym2151.h"

namespace {

using zb::fm::Ym2151;

constexpr uint32_t kRate = 44100;
constexpr uint32_t kAllChannels = 0xFF;

struct Chip {
    std::vector<int32_t> levels = std::vector<int32_t>(Ym2151::kLevelTableSize);
    Ym2151 ym;
    std::vector<int16_t> left, right;

    Chip() : ym((Ym2151::build_level_table(levels.data()), Ym2151::kNominalClock), kRate, levels.data()) {}

    void write(std::initializer_list<std::pair<int, int>> writes)
    {
        for (auto [reg, value] : writes)
            ym.write(uint8_t(reg), uint8_t(value));
    }
    void render(size_t n, uint32_t mask = kAllChannels)
    {
        left.assign(n, 0);
        right.assign(n, 0);
        ym.render(left.data(), right.data(), int32_t(n), mask);
    }
    // One operator of channel c (slot offset 0 M1, 8 M2, 16 C1, 24 C2)
    // at total level 0, instant attack, held at full level.
    void full_operator(int c, int slot_offset, int mul = 1)
    {
        int s = c + slot_offset;
        write({{0x40 + s, mul}, {0x60 + s, 0}, {0x80 + s, 0x1F}, {0xA0 + s, 0}, {0xC0 + s, 0}, {0xE0 + s, 0x0F}});
    }
};

std::vector<double> as_signal(const std::vector<int16_t> &samples)
{
    return std::vector<double>(samples.begin(), samples.end());
}

TEST(Ym2151, TablesAtTheirWorkedValues)
{
    Chip chip;
    EXPECT_EQ(chip.levels[0], 536870912);
    EXPECT_EQ(chip.levels[64], 269893033);
    EXPECT_EQ(chip.levels[1023], 9029);
    EXPECT_EQ(chip.levels[5120 + 64], -269893033);
    EXPECT_EQ(chip.levels[1024], 0);
    const Ym2151::Tables &t = chip.ym.tables();
    EXPECT_EQ(t.freq[0], 13181u);
    EXPECT_EQ(t.freq[767], 26338u);
    EXPECT_EQ(Ym2151::key_code_index(0x4A), 4352u);
    EXPECT_EQ(t.freq[4352], 669536u);
    EXPECT_EQ(t.dt1[191], -649);
    EXPECT_EQ(t.ar[4], 190);
    EXPECT_EQ(t.ar[31], 21372);
    EXPECT_EQ(t.ar[52], 712045);
    EXPECT_EQ(t.ar[60], 2866919);
    EXPECT_EQ(t.ar[93], Ym2151::kSilent);
    EXPECT_EQ(t.dr[31], 1546);
    EXPECT_EQ(t.dr[63], 226196);
}

TEST(Ym2151, SilentAfterReset)
{
    Chip chip;
    chip.render(2000);
    EXPECT_TRUE(std::all_of(chip.left.begin(), chip.left.end(), [](int16_t s) { return s == 0; }));
    EXPECT_TRUE(std::all_of(chip.right.begin(), chip.right.end(), [](int16_t s) { return s == 0; }));
}

// C2 of channel 2 alone at key code 0x4A: a 439.98 Hz sine peaking at 8192,
// and the multiple and detune 2 move it as the frequency table says.
TEST(Ym2151, CarrierSoundsAtItsKeyCodePitch)
{
    struct Case {
        int mul, dt2;
        double hz;
    } const kCases[] = {
        {1, 0, 439.98},
        {0, 0, 219.99},  // MUL 0 halves MUL 1
        {2, 0, 879.96},
        {1, 1, 439.98 * 1.41421},  // DT2 1: 384 steps of 768, half an octave
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.mul * 10 + c.dt2);
        Chip chip;
        chip.full_operator(2, 24, c.mul);
        chip.write({{0xC0 + 26, c.dt2 << 6}, {0x20 + 2, 0xC7}, {0x28 + 2, 0x4A}, {0x08, 0x40 | 2}});
        chip.render(kRate);
        EXPECT_NEAR(zb::test::dominant_frequency(as_signal(chip.left), kRate), c.hz, 0.05);
        EXPECT_EQ(*std::max_element(chip.left.begin(), chip.left.end()), 8192);
        EXPECT_EQ(*std::min_element(chip.right.begin(), chip.right.end()), -8192);
        EXPECT_EQ(chip.left, chip.right);
    }
}

TEST(Ym2151, PansAndChannelMaskChooseWhatIsHeard)
{
    struct Case {
        int pan_bits;
        uint32_t mask;
        bool left, right;
    } const kCases[] = {
        {0xC0, kAllChannels, true, true},
        {0x40, kAllChannels, true, false},
        {0x80, kAllChannels, false, true},
        {0x00, kAllChannels, false, false},
        {0xC0, kAllChannels & ~(1u << 5), false, false},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.pan_bits + c.mask);
        Chip chip;
        chip.full_operator(5, 24);
        chip.write({{0x20 + 5, c.pan_bits | 7}, {0x28 + 5, 0x4A}, {0x08, 0x40 | 5}});
        chip.render(500, c.mask);
        EXPECT_EQ(*std::max_element(chip.left.begin(), chip.left.end()), c.left ? 8192 : 0);
        EXPECT_EQ(*std::max_element(chip.right.begin(), chip.right.end()), c.right ? 8192 : 0);
    }
}

// Fault: four in-phase carriers at full level sum to exactly 2^31, which a
// 32-bit accumulator wrapped to -32768 at the positive peak.
TEST(Ym2151, FourFullCarriersClipAtThePositivePeak)
{
    Chip chip;
    for (int offset : {0, 8, 16, 24})
        chip.full_operator(0, offset);
    chip.write({{0x20, 0xC7}, {0x28, 0x4A}, {0x08, 0x78}});
    chip.render(1000);
    EXPECT_EQ(*std::max_element(chip.left.begin(), chip.left.end()), 32767);
    EXPECT_EQ(*std::min_element(chip.left.begin(), chip.left.end()), -32768);
}

// Connection 4: two carriers (C1 fed by M1, and C2 fed by M2); with both
// modulators silent each carrier adds up to 8192, and two such channels
// together clip.
TEST(Ym2151, CarriersOfSeveralChannelsAddUpAndClip)
{
    Chip chip;
    for (int c : {0, 1}) {
        chip.full_operator(c, 16);
        chip.full_operator(c, 24);
        chip.write({{0x20 + c, 0xC4}, {0x28 + c, 0x4A}, {0x08, 0x50 | c}});
    }
    chip.render(1000, 1);
    EXPECT_EQ(*std::max_element(chip.left.begin(), chip.left.end()), 16384);
    chip.render(1000);
    EXPECT_EQ(*std::max_element(chip.left.begin(), chip.left.end()), 32767);
}

// A modulator changes the carrier's waveform but not its fundamental.
TEST(Ym2151, ModulatorBendsTheCarrier)
{
    Chip chip;
    chip.full_operator(3, 0);
    chip.full_operator(3, 24);
    // Connection 2 routes M1, 30 dB down, to C2's input.
    chip.write({{0x60 + 3, 40}, {0x20 + 3, 0xC0 | 2}, {0x28 + 3, 0x4A}, {0x08, 0x48 | 3}});
    chip.render(kRate);
    EXPECT_NEAR(zb::test::dominant_frequency(as_signal(chip.left), kRate), 439.98, 0.05);
    Chip pure;
    pure.full_operator(3, 24);
    pure.write({{0x20 + 3, 0xC7}, {0x28 + 3, 0x4A}, {0x08, 0x40 | 3}});
    pure.render(kRate);
    EXPECT_LT(zb::test::snr_db(as_signal(pure.left), as_signal(chip.left)), 10.0);
}

// Attack and release times in samples, from the rate tables and the curve.
TEST(Ym2151, EnvelopeTimes)
{
    Chip chip;
    const int slot = 24;  // C2 of channel 0
    chip.write({{0x40 + slot, 1}, {0x60 + slot, 0}, {0x80 + slot, 15}, {0xE0 + slot, 0x0F}, {0x20, 0xC7}});
    chip.write({{0x08, 0x40}});
    const Ym2151::Operator &op = chip.ym.state().op[slot];
    chip.render(3659);
    EXPECT_EQ(op.env_phase, Ym2151::kAttack);
    chip.render(1);
    EXPECT_EQ(op.env_phase, Ym2151::kDecay1) << "an AR 15 attack at key code 0 lasts 3660 samples";
    chip.render(10);
    ASSERT_EQ(op.envelope, 0) << "D1L 0 with no decay holds full level";

    chip.write({{0x08, 0x00}});
    chip.render(296);
    EXPECT_EQ(op.env_phase, Ym2151::kRelease);
    chip.render(1);
    EXPECT_EQ(op.env_phase, Ym2151::kOff) << "an RR 15 release from full level lasts 297 samples";
    chip.render(100);
    EXPECT_EQ(*std::max_element(chip.left.begin(), chip.left.end()), 0);
}

TEST(Ym2151, DecayOneStopsAtItsLevel)
{
    Chip chip;
    const int slot = 24;
    // D1L 15, fast decay 1, no decay 2.
    chip.write({{0x40 + slot, 1},
                {0x60 + slot, 0},
                {0x80 + slot, 0x1F},
                {0xA0 + slot, 0x1F},
                {0xC0 + slot, 0},
                {0xE0 + slot, 0xF0},
                {0x20, 0xC7},
                {0x28, 0x4A},
                {0x08, 0x40}});
    chip.render(5000);
    const Ym2151::Operator &op = chip.ym.state().op[slot];
    EXPECT_EQ(op.env_phase, Ym2151::kDecay2);
    EXPECT_EQ(op.envelope >> 16, 749);
    EXPECT_GT(*std::max_element(chip.left.begin() + 4000, chip.left.end()), 0) << "level 749 still sounds";
}

TEST(Ym2151, AttackRateZeroStaysSilent)
{
    Chip chip;
    chip.write({{0x40 + 24, 1}, {0x60 + 24, 0}, {0x80 + 24, 0}, {0x20, 0xC7}, {0x08, 0x40}});
    chip.render(5000);
    EXPECT_EQ(*std::max_element(chip.left.begin(), chip.left.end()), 0);
    EXPECT_EQ(chip.ym.state().op[24].env_phase, Ym2151::kAttack);
}

TEST(Ym2151, KeyOnOfASoundingOperatorDoesNotRestartIt)
{
    Chip chip;
    chip.full_operator(0, 24);
    chip.write({{0x20, 0xC7}, {0x28, 0x4A}, {0x08, 0x40}});
    chip.render(100);
    uint32_t phase = chip.ym.state().op[24].phase;
    chip.write({{0x08, 0x40}});
    EXPECT_EQ(chip.ym.state().op[24].phase, phase);
    chip.write({{0x08, 0x00}, {0x08, 0x40}});
    EXPECT_EQ(chip.ym.state().op[24].phase, 0u) << "key off, then on: restarted";
    EXPECT_EQ(chip.ym.state().op[24].env_phase, Ym2151::kAttack);
}

// An unchanged key code recomputes nothing; a key fraction alone moves only
// the phase steps.
TEST(Ym2151, KeyCodeAndFractionWrites)
{
    Chip chip;
    chip.full_operator(1, 24);
    chip.write({{0x28 + 1, 0x4A}});
    const Ym2151::Operator &op = chip.ym.state().op[25];
    uint32_t step = op.phase_step;
    int32_t ar = op.ar_step;
    chip.write({{0x30 + 1, 32 << 2}});
    EXPECT_EQ(op.phase_step, 2 * chip.ym.tables().freq[4352 + 32]);
    EXPECT_GT(op.phase_step, step);
    EXPECT_EQ(op.ar_step, ar);
}

}  // namespace
