// The SN76496 core: tone pitch and levels measured in the output, register
// latching, the noise generator's periods and what feeds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "sn76496/sn76496.h"
#include "support/audio.h"

namespace {

using zb::sn76496::Sn76496;

constexpr uint32_t kRate = 44100;
constexpr uint32_t kAll = 0xF;

std::vector<int16_t> render(Sn76496 &chip, size_t n, uint32_t mask = kAll)
{
    std::vector<int16_t> out(n);
    // In slices, as the engine renders.
    for (size_t at = 0; at < n; at += 1470)
        chip.render(out.data() + at, int32_t(std::min<size_t>(1470, n - at)), mask);
    return out;
}

void write(Sn76496 &chip, std::initializer_list<int> bytes)
{
    for (int b : bytes)
        chip.write(uint8_t(b));
}

std::vector<double> as_signal(const std::vector<int16_t> &samples)
{
    return std::vector<double>(samples.begin(), samples.end());
}

TEST(Sn76496, SilentUntilAnAttenuationIsWritten)
{
    Sn76496 chip(Sn76496::kNominalClock, kRate);
    EXPECT_EQ(chip.state().tone_unit, 12918u);
    write(chip, {0x80, 0x10, 0xA0, 0x10, 0xC0, 0x10, 0xE4});
    std::vector<int16_t> out = render(chip, 4000);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 0; }));
}

// A square of clock / (32 x period) Hz between 0 and the attenuation's
// amplitude, on whichever tone channel plays it.
TEST(Sn76496, ToneSoundsAtItsPeriodAndLevel)
{
    struct Case {
        int channel, period, attenuation;
        double hz;
        int16_t high;
    } const kCases[] = {
        {0, 254, 0, 440.40, 10922},
        {0, 0x100, 0, 436.96, 10922},
        {1, 0x3F8, 2, 110.10, 6891},
        {2, 100, 14, 1118.62, 434},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.period);
        Sn76496 chip(Sn76496::kNominalClock, kRate);
        int latch = 0x80 | c.channel << 5;
        write(chip, {latch | (c.period & 15), c.period >> 4, latch | 0x10 | c.attenuation});
        std::vector<int16_t> out = render(chip, kRate);
        EXPECT_NEAR(zb::test::dominant_frequency(as_signal(out), kRate), c.hz, 0.05);
        EXPECT_EQ(*std::max_element(out.begin(), out.end()), c.high);
        EXPECT_EQ(*std::min_element(out.begin(), out.end()), 0);
        // A mask without the channel silences it.
        std::vector<int16_t> muted = render(chip, 1470, kAll & ~(1u << c.channel));
        EXPECT_EQ(*std::max_element(muted.begin(), muted.end()), 0);
    }
}

TEST(Sn76496, ThreeTonesAddUp)
{
    Sn76496 chip(Sn76496::kNominalClock, kRate);
    // Equal periods: the three squares stay in phase.
    for (int latch : {0x80, 0xA0, 0xC0})
        write(chip, {latch | 0x0, 0x20, latch | 0x10});
    std::vector<int16_t> out = render(chip, 4000);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 3 * 10922);
}

TEST(Sn76496, DataBytesFollowOnlyATonePeriodLatch)
{
    Sn76496 chip(Sn76496::kNominalClock, kRate);
    write(chip, {0x85, 0x2A});
    EXPECT_EQ(chip.state().regs[0], 0x2A5);
    EXPECT_EQ(chip.state().half_period[0], 0x2A5 * 12918);
    write(chip, {0x93, 0x3F});  // a data byte after a volume latch changes nothing
    EXPECT_EQ(chip.state().regs[0], 0x2A5);
    EXPECT_EQ(chip.state().regs[1], 3);
    write(chip, {0xC0, 0x00});  // period 0 plays as 1
    EXPECT_EQ(chip.state().half_period[2], 12918);
}

TEST(Sn76496, NoiseRegisterPeriods)
{
    struct Case {
        uint32_t feedback;
        size_t period;
    } const kCases[] = {{Sn76496::kWhiteNoise, 57337}, {Sn76496::kPeriodicNoise, 15}};
    for (const Case &c : kCases) {
        uint32_t value = 0x0F35;
        for (int i = 0; i < 100000; ++i)  // past any lead-in
            value = Sn76496::shift_noise(value, c.feedback);
        uint32_t start = value;
        size_t shifts = 0;
        do {
            value = Sn76496::shift_noise(value, c.feedback);
            ++shifts;
        } while (value != start && shifts < 200000);
        EXPECT_EQ(shifts, c.period);
    }
}

TEST(Sn76496, NoiseControl)
{
    Sn76496 chip(Sn76496::kNominalClock, kRate);
    write(chip, {0xC5, 0x02, 0xE3});  // periodic, rate 3: from tone 3
    EXPECT_EQ(chip.state().feedback_mask, Sn76496::kPeriodicNoise);
    EXPECT_EQ(chip.state().half_period[3], 2 * 0x25 * 12918);
    write(chip, {0xC1, 0x01});
    EXPECT_EQ(chip.state().half_period[3], 2 * 0x11 * 12918) << "moves with tone 3";
    write(chip, {0xE6});
    EXPECT_EQ(chip.state().feedback_mask, Sn76496::kWhiteNoise);
    EXPECT_EQ(chip.state().half_period[3], int32_t(12918u << 7));
    EXPECT_EQ(chip.state().shift_register, 0x0F35u);
    EXPECT_EQ(chip.state().out_state[3], 1);
}

// White noise at attenuation 0 takes many levels and keeps going; without a
// noise-control write the feedback is 0 and the noise dies out.
TEST(Sn76496, NoiseSoundsOnlyAfterItsControlIsWritten)
{
    Sn76496 fed(Sn76496::kNominalClock, kRate);
    write(fed, {0xE4, 0xF0});
    std::vector<int16_t> out = render(fed, kRate);
    std::set<int16_t> levels(out.end() - 4410, out.end());
    EXPECT_GT(levels.size(), 2u);
    EXPECT_GT(zb::test::rms(as_signal(out)), 3000);

    Sn76496 unfed(Sn76496::kNominalClock, kRate);
    write(unfed, {0xF0});
    out = render(unfed, kRate);
    EXPECT_GT(*std::max_element(out.begin(), out.end()), 0);
    EXPECT_TRUE(std::all_of(out.end() - 4410, out.end(), [](int16_t s) { return s == 0; }));
}

}  // namespace
