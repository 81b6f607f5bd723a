// The YM2149 emulator: its generators alone, then measured output (pitch,
// levels, timing of effects) against the chip's known frequencies and the
// worked values of its volume table and timers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/audio.h"
#include "ym2149/ym_chip.h"

namespace {

using zb::ym2149::YmChip;

constexpr double kRate = YmChip::kOutputRate;

std::vector<int16_t> render(YmChip &chip, size_t n)
{
    std::vector<int16_t> out(n);
    chip.render(out.data(), n);
    return out;
}

std::vector<double> as_signal(const std::vector<int16_t> &samples)
{
    return std::vector<double>(samples.begin(), samples.end());
}

void store(YmChip &chip, std::initializer_list<std::pair<int, int>> writes)
{
    for (auto [r, value] : writes)
        chip.storeRegister(r, static_cast<uint32_t>(value));
}

TEST(YmChip, ToneFrequencyIsClockOver16TimesThePeriod)
{
    struct Case {
        uint32_t clock, period;
        double hz;
    } const kCases[] = {
        {2000000, 284, 440.14},  // the A of the chip's usual tuning
        {2000000, 1000, 125.0},
        {1000000, 100, 625.0},
        {1789772, 56, 1997.51},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.period);
        YmChip chip;
        chip.setClock(c.clock);
        // Tone A alone at full volume.
        store(chip, {{0, c.period & 0xFF}, {1, c.period >> 8}, {7, 0x3E}, {8, 15}});
        double hz = zb::test::dominant_frequency(as_signal(render(chip, 1 << 18)), kRate);
        EXPECT_NEAR(hz, c.hz, 0.02);
    }
}

TEST(YmChip, EnvelopeFrequencyIsClockOver256TimesThePeriod)
{
    struct Case {
        uint32_t shape, period;
        double hz;
    } const kCases[] = {
        {8, 16, 488.28},   // falling saw: one ramp a period
        {12, 40, 195.31},  // rising saw
        {10, 16, 244.14},  // triangle: two ramps a period
        {14, 25, 156.25},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.shape);
        YmChip chip;
        // Mixer off, voice A at the envelope's volume.
        store(chip, {{7, 0x3F}, {8, 0x10}, {11, c.period & 0xFF}, {12, c.period >> 8}, {13, c.shape}});
        double hz = zb::test::dominant_frequency(as_signal(render(chip, 1 << 18)), kRate);
        EXPECT_NEAR(hz, c.hz, 0.02);
    }
}

// A period whose product with the output rate passes 2^31: one ramp still
// takes 256 x period / clock seconds.
TEST(YmChip, LongEnvelopePeriodsKeepTheirFrequency)
{
    YmChip::Envelope envelope;
    envelope.shape = 8;
    envelope.setPeriod(50000, 2000000);
    ASSERT_EQ(envelope.level(), 15u);
    uint32_t samples = 0;
    bool fell = false;
    while ((!fell || envelope.level() != 15) && samples < 1000000) {  // down the ramp and back to its top
        envelope.advance();
        ++samples;
        fell = fell || envelope.level() != 15;
    }
    EXPECT_NEAR(samples, 256.0 * 50000 / 2000000 * kRate, 282.0);  // 282240, within the step's rounding
}

// The 16 shapes from what the four bits of register 13 mean on the chip:
// continue, attack, alternate, hold.
TEST(YmChip, EnvelopeShapesFollowTheirControlBits)
{
    for (uint32_t shape = 0; shape < 16; ++shape) {
        SCOPED_TRACE(shape);
        bool hold = shape & 1, alternate = shape & 2, attack = shape & 4, cont = shape & 8;
        std::vector<uint32_t> expected;
        bool rising = attack;
        for (int ramp = 0; ramp < 6; ++ramp) {
            for (uint32_t k = 0; k < 16; ++k) {
                if (ramp == 0 || (cont && !hold))
                    expected.push_back(rising ? k : 15 - k);
                else if (!cont)
                    expected.push_back(0);
                else  // held at the end of the first ramp, flipped when alternating
                    expected.push_back((attack != alternate) ? 15 : 0);
            }
            if (alternate)
                rising = !rising;
        }

        YmChip::Envelope envelope;
        envelope.shape = shape;
        envelope.step = 1u << 27;  // one step per advance
        std::vector<uint32_t> levels;
        for (size_t i = 0; i < expected.size(); ++i) {
            levels.push_back(envelope.level());
            envelope.advance();
        }
        EXPECT_EQ(levels, expected);
    }
}

TEST(YmChip, NoiseShiftRegisterRepeatsAfter114681Steps)
{
    YmChip::Noise noise;
    const uint32_t first = noise.lfsr.value;
    uint32_t steps = 0;
    do {
        noise.clock();
        ++steps;
    } while (noise.lfsr.value != first && steps < 200000);
    EXPECT_EQ(steps, 114681u);
}

// A tone whose square lasts 64 samples and eight of them in the DC
// remover's 512: the output swings by exactly the voice's volume.
TEST(YmChip, VolumeLevelsAreTheChipsLevelsOverThree)
{
    const int kLevels[16] = {20, 53, 88, 125, 193, 258, 385, 525, 753, 1029, 1523, 2077, 3110, 4395, 7073, 10922};
    for (int volume = 0; volume < 16; ++volume) {
        SCOPED_TRACE(volume);
        YmChip chip;
        chip.setClock(705600);  // 705600 / (16 x 64) = 689.0625 Hz = 44100 / 64
        store(chip, {{0, 64}, {1, 0}, {7, 0x3E}, {8, volume}});
        std::vector<int16_t> out = render(chip, 2048);
        auto [low, high] = std::minmax_element(out.begin() + 1024, out.end());
        EXPECT_EQ(*high - *low, kLevels[volume]);
    }
}

// Three voices at full volume with the mixer off: a constant 3 x 10922,
// which the DC remover takes to 0 over its 512 samples.
TEST(YmChip, ConstantLevelDecaysThroughTheDcRemover)
{
    YmChip chip;
    store(chip, {{7, 0x3F}, {8, 15}, {9, 15}, {10, 15}});
    std::vector<int16_t> out = render(chip, 1000);
    EXPECT_GT(out[2], 32000);
    EXPECT_LE(out[2], 3 * 10922);
    for (size_t i = 3; i <= 512; ++i)
        ASSERT_LT(out[i], out[i - 1]) << i;
    EXPECT_GT(out[512], 0);
    for (size_t i = 513; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0) << i;
}

// Settings that leave a voice at its constant volume sound exactly like the
// mixer switched off, whatever state the running noise was in.
TEST(YmChip, ShortPeriodsHoldTheVoiceAtItsVolume)
{
    struct Case {
        const char *name;
        std::initializer_list<std::pair<int, int>> writes;
    } const kCases[] = {
        {"tone period 0", {{0, 0}, {1, 0}, {7, 0x3E}}},
        {"tone period 5", {{0, 5}, {1, 0}, {7, 0x3E}}},
    };
    for (size_t running : {1001, 1234, 1500, 2000}) {
        auto start = [running](YmChip &chip) {
            store(chip, {{6, 20}, {7, 0x37}, {8, 12}});
            render(chip, running);
        };
        YmChip reference;
        start(reference);
        store(reference, {{7, 0x3F}});
        const std::vector<int16_t> constant = render(reference, 3000);
        for (const Case &c : kCases) {
            SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(running) + " samples of noise");
            YmChip chip;
            start(chip);
            store(chip, c.writes);
            EXPECT_EQ(render(chip, 3000), constant);
        }
    }
}

// Fault: noise periods 1 and 2 were made transparent, so a noise-only voice
// at the chip's brightest noise setting was silent (RMS 0). Now periods 0 to
// 2 step the generator once per output sample, the fastest the output
// carries: loud, and broadband (a sample-to-sample difference as large as
// the signal, where a low sound's differences are small).
TEST(YmChipFaults, BrightestNoiseIsNotSilent)
{
    for (int period : {0, 1, 2}) {
        SCOPED_TRACE(period);
        YmChip chip;
        store(chip, {{6, period}, {7, 0x37}, {8, 15}});
        std::vector<double> out = as_signal(render(chip, 44100));
        out.erase(out.begin(), out.begin() + 1024);  // past the DC remover's start
        std::vector<double> differences(out.size() - 1);
        for (size_t i = 1; i < out.size(); ++i)
            differences[i - 1] = out[i] - out[i - 1];
        double level = zb::test::rms(out);
        EXPECT_GT(level, 2000);
        EXPECT_GT(zb::test::rms(differences) / level, 0.5);
    }
}

TEST(YmChip, RegistersKeepTheBitsTheChipHas)
{
    const uint32_t kMasks[YmChip::kRegisterCount] = {0xFF, 15, 0xFF, 15, 0xFF, 15,   31,
                                                     0xFF, 31, 31,   31, 0xFF, 0xFF, 15};
    YmChip chip;
    for (int r = 0; r < YmChip::kRegisterCount; ++r) {
        chip.storeRegister(r, 0x1FF);
        EXPECT_EQ(chip.readRegister(r), static_cast<int32_t>(kMasks[r])) << "register " << r;
    }
    chip.storeRegister(14, 0x55);
    EXPECT_EQ(chip.readRegister(14), -1);
    EXPECT_EQ(chip.readRegister(-1), -1);
}

TEST(YmChip, ClearSilencesTheMixerAndKeepsThePeriods)
{
    YmChip chip;
    store(chip, {{0, 0x34}, {1, 0x12}, {6, 9}, {7, 0}, {8, 15}, {9, 0x10}, {10, 7}, {11, 77}});
    chip.clear();
    EXPECT_EQ(chip.readRegister(7), 0x3F);
    for (int r = 8; r <= 10; ++r)
        EXPECT_EQ(chip.readRegister(r), 0);
    EXPECT_EQ(chip.readRegister(0), 0x34);
    EXPECT_EQ(chip.readRegister(1), 0x02);
    EXPECT_EQ(chip.readRegister(6), 9);
    EXPECT_EQ(chip.readRegister(11), 77);
}

// The SID timer switches the voice's volume register between the level and
// 0, once per timer period.
TEST(YmChip, SidSwitchesTheVolumeAtTheTimerRate)
{
    for (uint32_t frequency : {50u, 1000u, 12345u}) {
        SCOPED_TRACE(frequency);
        YmChip chip;
        chip.startSidEffect(1, frequency, 0x1B);  // level 11
        int switches = 0;
        int32_t last = 0;
        int16_t sample;
        for (int i = 0; i < 44100; ++i) {
            chip.render(&sample, 1);
            int32_t volume = chip.readRegister(9);
            ASSERT_TRUE(volume == 0 || volume == 11) << "sample " << i << ": " << volume;
            switches += volume != last;
            last = volume;
        }
        EXPECT_NEAR(switches, frequency, 1.0);  // a switch per timer period, a second long

        chip.stopSidEffect(1);
        const int32_t held = chip.readRegister(9);
        render(chip, 2000);
        EXPECT_EQ(chip.readRegister(9), held);
    }
}

TEST(YmChip, SyncBuzzerRestartsTheEnvelopeAtItsFrequency)
{
    YmChip chip;
    // A rising saw of 25.6 ms a ramp, restarted 200 times a second.
    store(chip, {{7, 0x3F}, {8, 0x10}, {11, 200}, {12, 0}});
    chip.startSyncBuzzer(200, 12);
    double hz = zb::test::dominant_frequency(as_signal(render(chip, 1 << 18)), kRate);
    EXPECT_NEAR(hz, 200.0, 0.05);

    chip.stopSyncBuzzer();
    hz = zb::test::dominant_frequency(as_signal(render(chip, 1 << 18)), kRate);
    EXPECT_NEAR(hz, 2000000.0 / (256 * 200), 0.05);  // the plain envelope again
}

TEST(YmChip, DigidrumPlaysItsBytesThroughTheVolume)
{
    std::vector<uint8_t> drum(12000);
    for (size_t i = 0; i < drum.size(); ++i)
        drum[i] = i % 2 ? 0 : 255;
    YmChip chip;
    store(chip, {{7, 0x38}, {9, 15}});  // voice B's volume only: the drum's voice C starts silent
    chip.startDigidrum(2, drum.data(), static_cast<uint32_t>(drum.size()), 4000);
    double hz = zb::test::dominant_frequency(as_signal(render(chip, 1 << 17)), kRate);
    EXPECT_NEAR(hz, 2000.0, 0.5);  // a byte pair per period
}

// The drum step used to be frequency x 32768 in 32 bits, which overflows
// above 65535 Hz and ended such a drum after its first byte.
TEST(YmChip, DigidrumAbove65535HzKeepsItsRate)
{
    std::vector<uint8_t> drum(2000, 0);
    std::fill(drum.begin(), drum.begin() + 1000, 255);
    YmChip chip;
    chip.startDigidrum(0, drum.data(), static_cast<uint32_t>(drum.size()), 100000);
    std::vector<int16_t> out = render(chip, 2000);
    // Byte 1000 is reached after 1000 x 44100 / 100000 = 441 samples.
    size_t steepest = 1;
    for (size_t i = 1; i < out.size(); ++i)
        if (out[i] - out[i - 1] < out[steepest] - out[steepest - 1])
            steepest = i;
    EXPECT_NEAR(static_cast<double>(steepest), 442.0, 2.0);
    EXPECT_LT(out[steepest] - out[steepest - 1], -2000);
}

// A drum of size 0 used to start and read its first byte, past its end.
TEST(YmChip, DigidrumOfSizeZeroNeverStarts)
{
    YmChip reference;
    store(reference, {{7, 0x3F}, {10, 9}});
    YmChip chip;
    store(chip, {{7, 0x3F}, {10, 9}});
    chip.startDigidrum(2, nullptr, 0, 8000);
    EXPECT_EQ(render(chip, 1000), render(reference, 1000));
}

}  // namespace
