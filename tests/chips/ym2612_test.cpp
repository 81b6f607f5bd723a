// The YM2612 core: its tables at the worked values, then measured output
// (pitch by F-number and block, levels, pans, the DAC, envelopes, the LFO,
// timer A and CSM) and the register cases that decide state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>
#include <vector>

#include "support/audio.h"
#include "ym2612.h"

namespace {

using zb::fm::Ym2612;

constexpr uint32_t kRate = 44100;
constexpr uint32_t kAll = 0x3F;
// Register offsets of operators 1 to 4.
constexpr int kOperatorOffset[4] = {0, 8, 4, 12};

struct Chip {
    std::vector<int32_t> levels = std::vector<int32_t>(Ym2612::kLevelTableSize);
    Ym2612 ym;
    std::vector<int16_t> left, right;

    Chip() : ym((Ym2612::build_level_table(levels.data()), Ym2612::kNominalClock), kRate, levels.data()) {}

    // Channel c is 0 to 5; channels 4 to 6 are written in part 2.
    void write(int c, int reg, int value)
    {
        int part = c >= 3 ? 2 : 0;
        ym.write(uint8_t(part), uint8_t(reg + (c >= 0 ? c % 3 : 0)));
        ym.write(uint8_t(part + 1), uint8_t(value));
    }
    void mode(int reg, int value) { write(-1, reg, value); }
    void render(size_t n, uint32_t mask = kAll)
    {
        left.assign(n, 0);
        right.assign(n, 0);
        for (size_t at = 0; at < n; at += 1470) {
            int32_t count = int32_t(std::min<size_t>(1470, n - at));
            ym.render(left.data() + at, right.data() + at, count, mask);
        }
    }
    int16_t peak() const { return *std::max_element(left.begin(), left.end()); }
    // Channel c at F-number `fn` and `block`, algorithm 7, pan `pan`; the
    // operators in `sounding` (bit n for operator n + 1) at total level 0
    // with instant attack and full sustain, the others at total level 127.
    void tone(int c, int fn, int block, int sounding, int pan = 0xC0, int mul = 1)
    {
        write(c, 0xB0, 0x07);
        write(c, 0xB4, pan);
        for (int op = 0; op < 4; ++op) {
            int o = kOperatorOffset[op];
            write(c, 0x30 + o, mul);
            write(c, 0x40 + o, sounding >> op & 1 ? 0 : 127);
            write(c, 0x50 + o, 0x1F);
            write(c, 0x80 + o, 0x0F);
        }
        write(c, 0xA4, block << 3 | fn >> 8);
        write(c, 0xA0, fn & 0xFF);
        mode(0x28, sounding << 4 | (c >= 3 ? 4 + c - 3 : c));
    }
};

std::vector<double> as_signal(const std::vector<int16_t> &samples)
{
    return std::vector<double>(samples.begin(), samples.end());
}

TEST(Ym2612, TablesAtTheirWorkedValues)
{
    Chip chip;
    EXPECT_EQ(chip.levels[0], 67108863);
    EXPECT_EQ(chip.levels[128], 47509436);
    EXPECT_EQ(chip.levels[4094], 1069);
    EXPECT_EQ(chip.levels[4095], 0);
    EXPECT_EQ(chip.levels[8192], -67108863);
    EXPECT_EQ(Ym2612::sine_position(1), 2144);
    EXPECT_EQ(Ym2612::sine_position(512), 0);
    EXPECT_EQ(Ym2612::sine_position(1536), 8192);
    EXPECT_EQ(Ym2612::envelope_curve(0), 4088);
    EXPECT_EQ(Ym2612::envelope_curve(1024), 408);
    EXPECT_EQ(Ym2612::envelope_curve(2048), 15);
    EXPECT_EQ(Ym2612::envelope_curve(8191), 4095);
    EXPECT_EQ(Ym2612::envelope_curve(8192), 4095);
    const Ym2612::Tables &t = chip.ym.tables();
    EXPECT_EQ(t.fnum_step[1024], 633270u);
    EXPECT_EQ(t.fnum_step[0x269], 381570u);
    EXPECT_EQ(std::vector<int32_t>(t.attack_steps + 4, t.attack_steps + 9),
              (std::vector<int32_t>{812, 1015, 1218, 1421, 1624}));
    EXPECT_EQ(t.attack_steps[93], 0x0FFFFFFF);
    EXPECT_EQ(t.decay_steps[63], 963343);
    EXPECT_EQ(t.decay_steps[93], 963343);
    EXPECT_EQ(t.lfo_step[0], 404272u);
    EXPECT_EQ(t.lfo_step[7], 7333783u);
}

TEST(Ym2612, SilentAfterReset)
{
    Chip chip;
    chip.render(3000);
    EXPECT_EQ(chip.peak(), 0);
    EXPECT_EQ(*std::min_element(chip.right.begin(), chip.right.end()), 0);
}

// F-number 1083 in block 4 at MUL 1 is 440.12 Hz; each block doubles it.
TEST(Ym2612, OperatorSoundsAtItsFnumberPitch)
{
    struct Case {
        int channel, fn, block, mul;
        double hz;
    } const kCases[] = {
        {0, 1083, 4, 1, 440.12},
        {4, 1083, 3, 1, 220.06},
        {2, 1083, 4, 2, 880.24},
        {5, 1083, 4, 0, 220.06},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.channel);
        Chip chip;
        chip.tone(c.channel, c.fn, c.block, 0x8, 0xC0, c.mul);
        chip.render(kRate);
        EXPECT_NEAR(zb::test::dominant_frequency(as_signal(chip.left), kRate), c.hz, 0.05);
        EXPECT_EQ(chip.peak(), 8191) << "one operator at full level: 0x03FFE000 >> 13";
        EXPECT_EQ(chip.left, chip.right);
    }
}

TEST(Ym2612, FourCarriersReachFullScaleAndTwoChannelsClip)
{
    Chip chip;
    chip.tone(0, 1083, 4, 0xF);
    chip.render(2000);
    EXPECT_EQ(chip.peak(), 32767);
    EXPECT_EQ(*std::min_element(chip.right.begin(), chip.right.end()), -32768);
    chip.tone(1, 1083, 4, 0xF);
    chip.render(2000);
    EXPECT_EQ(chip.peak(), 32767);
}

TEST(Ym2612, PanAndMaskChooseWhatIsHeard)
{
    struct Case {
        int pan;
        uint32_t mask;
        int16_t left, right;
    } const kCases[] = {
        {0xC0, kAll, 8191, 8191}, {0x80, kAll, 8191, 0},    {0x40, kAll, 0, 8191},
        {0x00, kAll, 0, 0},       {0xC0, kAll & ~2u, 0, 0},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.pan + c.mask);
        Chip chip;
        chip.tone(1, 1083, 4, 0x8, c.pan);
        chip.render(1000, c.mask);
        EXPECT_EQ(chip.peak(), c.left);
        EXPECT_EQ(*std::max_element(chip.right.begin(), chip.right.end()), c.right);
    }
}

// The DAC replaces channel 6: (byte - 128) << 19, shifted down by 13.
TEST(Ym2612, DacReplacesChannelSix)
{
    struct Case {
        int enable, byte;
        uint32_t mask;
        int16_t out;
    } const kCases[] = {
        {0x80, 0xFF, kAll, 8128},       {0x80, 0x80, kAll, 0}, {0x80, 0x00, kAll, -8192},
        {0x80, 0xFF, kAll & ~0x20u, 0}, {0x00, 0xFF, kAll, 0},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.byte + c.enable + c.mask);
        Chip chip;
        chip.mode(0x2B, c.enable);
        chip.mode(0x2A, c.byte);
        chip.render(100, c.mask);
        EXPECT_TRUE(std::all_of(chip.left.begin(), chip.left.end(), [&](int16_t s) { return s == c.out; }));
        EXPECT_EQ(chip.left, chip.right);
    }
    // With the DAC on, channel 6's own operators are not heard.
    Chip chip;
    chip.tone(5, 1083, 4, 0x8);
    chip.mode(0x2B, 0x80);
    chip.mode(0x2A, 0x80);
    chip.render(1000);
    EXPECT_EQ(chip.peak(), 0);
}

TEST(Ym2612, KeyRegisterChoosesChannelAndOperators)
{
    struct Case {
        int value, channel;
    } const kCases[] = {{0xF0, 0}, {0xF2, 2}, {0xF4, 3}, {0xF5, 4}, {0xF6, 5}, {0xF3, -1}, {0xF7, -1}};
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.value);
        Chip chip;
        chip.mode(0x28, c.value);
        for (int ch = 0; ch < 6; ++ch)
            for (const Ym2612::Slot &s : chip.ym.state().channel[ch].slot)
                EXPECT_EQ(s.env_phase, ch == c.channel ? Ym2612::kAttack : Ym2612::kOff);
    }
}

TEST(Ym2612, KeyOnRestartsOnlyFromOffOrRelease)
{
    Chip chip;
    chip.write(0, 0x50 + 12, 0x10);  // operator 4, a slow attack
    chip.write(0, 0x80 + 12, 0x0F);
    chip.mode(0x28, 0x80);
    chip.render(50);
    const Ym2612::Slot &s = chip.ym.state().channel[0].slot[3];
    int32_t count = s.env_count;
    ASSERT_GT(count, 0);
    chip.mode(0x28, 0x80);
    EXPECT_EQ(s.env_count, count) << "a key on in the attack changes nothing";

    // A key off in the attack continues the release from the level reached.
    chip.mode(0x28, 0x00);
    EXPECT_EQ(s.env_phase, Ym2612::kRelease);
    EXPECT_EQ(s.env_count, (Ym2612::envelope_curve(count >> 16) << 16) + Ym2612::kEnvAttackEnd);
    chip.mode(0x28, 0x80);
    EXPECT_EQ(s.env_phase, Ym2612::kAttack);
    EXPECT_EQ(s.env_count, 0);
    EXPECT_EQ(s.phase, 0u);
}

// An attack step of 0x0FFFFFFF: full level in the first sample after the
// key on, decay from the second; a finished sustain stays parked silent.
TEST(Ym2612, EnvelopePhases)
{
    Chip chip;
    chip.tone(0, 1083, 4, 0x8);
    const Ym2612::Slot &s = chip.ym.state().channel[0].slot[3];
    chip.render(1);
    EXPECT_EQ(s.env_phase, Ym2612::kAttack);
    EXPECT_EQ(Ym2612::envelope_curve(s.env_count >> 16), 0);
    chip.render(1);
    EXPECT_EQ(s.env_phase, Ym2612::kDecay);
    chip.render(1);
    EXPECT_EQ(s.env_phase, Ym2612::kSustain) << "sustain level 0 ends the decay at once";

    chip.write(0, 0x70 + 12, 0x1F);  // fastest sustain rate
    chip.render(4000);
    EXPECT_EQ(s.env_phase, Ym2612::kSustain);
    EXPECT_EQ(s.env_count, Ym2612::kEnvSilent);
    EXPECT_EQ(chip.left.back(), 0);
    chip.mode(0x28, 0x00);
    chip.render(2);
    EXPECT_EQ(s.env_phase, Ym2612::kOff);
}

TEST(Ym2612, TotalLevelSteps)
{
    Chip chip;
    const Ym2612::Slot &s = chip.ym.state().channel[0].slot[0];
    chip.write(0, 0x40, 127);
    EXPECT_EQ(s.total_level, 4095);
    chip.write(0, 0x40, 1);
    EXPECT_EQ(s.total_level, 32);
    chip.tone(0, 1083, 4, 0x8);
    chip.write(0, 0x40 + 12, 127);
    chip.render(1000);
    EXPECT_EQ(chip.peak(), 0);
}

// Each register pair sets the channel's frequency fields from the latch.
TEST(Ym2612, FrequencyLatch)
{
    Chip chip;
    chip.write(0, 0xA4, 0x22);
    const Ym2612::Channel &ch = chip.ym.state().channel[0];
    EXPECT_EQ(ch.fnum_step, 0u) << "the high byte alone changes nothing";
    chip.write(0, 0xA0, 0x69);
    EXPECT_EQ(ch.key_code, 16);
    EXPECT_EQ(ch.fnum_step, chip.ym.tables().fnum_step[0x269] >> 3);
}

// Channel 3 in special mode: operator 1 plays register 0xA9's frequency.
TEST(Ym2612, ChannelThreeSpecialMode)
{
    Chip chip;
    chip.tone(2, 500, 3, 0x1);
    chip.mode(0x27, 0x40);
    chip.write(1, 0xAC, 4 << 3 | 1083 >> 8);  // 0xAD: operator 1's latch
    chip.write(1, 0xA8, 1083 & 0xFF);         // 0xA9
    chip.render(kRate);
    EXPECT_NEAR(zb::test::dominant_frequency(as_signal(chip.left), kRate), 440.12, 0.05);
}

TEST(Ym2612, LfoModulatesAmplitude)
{
    Chip chip;
    chip.tone(0, 1083, 4, 0x8);
    chip.write(0, 0x60 + 12, 0x80);  // AM on for operator 4
    chip.write(0, 0xB4, 0xC0 | 3 << 4);
    chip.mode(0x22, 0x08 | 7);  // 72.2 Hz
    chip.render(kRate / 2);
    // Peaks over 2 ms windows: the LFO takes them down by up to 503 steps
    // (11.8 dB).
    int16_t lowest = 32767, highest = 0;
    for (size_t at = 0; at + 88 <= chip.left.size(); at += 88) {
        int16_t p = *std::max_element(chip.left.begin() + at, chip.left.begin() + at + 88);
        lowest = std::min(lowest, p);
        highest = std::max(highest, p);
    }
    EXPECT_GE(highest, 8000);
    EXPECT_LT(lowest, highest / 3);
    EXPECT_GT(lowest, highest / 5);
    // Off again: no modulation from the next call.
    chip.mode(0x22, 0);
    chip.render(2000);
    EXPECT_EQ(chip.peak(), 8191);
}

// The lowest and highest frequency of single periods of `signal`, from its
// rising zero crossings (interpolated between samples).
std::pair<double, double> period_frequencies(const std::vector<int16_t> &signal)
{
    double lowest = 1e9, highest = 0, last = -1;
    for (size_t i = 1; i < signal.size(); ++i) {
        if (signal[i - 1] < 0 && signal[i] >= 0) {
            double at = double(i) - double(signal[i]) / (double(signal[i]) - signal[i - 1]);
            if (last >= 0) {
                lowest = std::min(lowest, kRate / (at - last));
                highest = std::max(highest, kRate / (at - last));
            }
            last = at;
        }
    }
    return {lowest, highest};
}

// PMS 7 swings the pitch by 51/1024 of the phase step either way.
TEST(Ym2612, LfoModulatesPitch)
{
    Chip steady;
    steady.tone(0, 1083, 4, 0x8);
    steady.render(kRate / 2);
    auto [low, high] = period_frequencies(steady.left);
    EXPECT_NEAR(low, 440.12, 0.5);
    EXPECT_NEAR(high, 440.12, 0.5);

    Chip vibrato;
    vibrato.tone(0, 1083, 4, 0x8);
    vibrato.write(0, 0xB4, 0xC7);
    vibrato.mode(0x22, 0x08 | 0);  // 3.98 Hz
    vibrato.render(kRate / 2);
    std::tie(low, high) = period_frequencies(vibrato.left);
    EXPECT_NEAR(low, 440.12 * (1 - 51.0 / 1024), 2.0);
    EXPECT_NEAR(high, 440.12 * (1 + 51.0 / 1024), 2.0);
}

// Timer A at 0 counts 1024 ticks of 144 cycles: it overflows first after
// 848 samples, then every 847.78 on average.
TEST(Ym2612, TimerA)
{
    Chip chip;
    chip.mode(0x27, 0x05);
    chip.render(847);
    EXPECT_EQ(chip.ym.state().timers.status & 1, 0);
    chip.render(1);
    EXPECT_EQ(chip.ym.state().timers.status & 1, 1);
    int overflows = 0;
    for (int i = 0; i < 84778 - 1; ++i) {
        chip.mode(0x27, 0x15);  // clear the flag, keep counting
        chip.render(1);
        overflows += chip.ym.state().timers.status & 1;
    }
    EXPECT_EQ(overflows, 99);
}

// CSM: every overflow of timer A restarts channel 3's operators, and only
// theirs.
TEST(Ym2612, CsmRekeysChannelThree)
{
    Chip chip;
    chip.tone(0, 1083, 4, 0x8);
    chip.tone(2, 1083, 4, 0xF);
    chip.mode(0x28, 0x02);  // keyed off: released
    chip.mode(0x27, 0x81);
    chip.render(1000);
    for (const Ym2612::Slot &s : chip.ym.state().channel[2].slot)
        EXPECT_EQ(s.env_phase, Ym2612::kSustain) << "restarted by the overflow at 848";
    const Ym2612::Slot &other = chip.ym.state().channel[0].slot[3];
    EXPECT_EQ(other.phase, uint32_t(1000 * other.phase_step)) << "channel 1 runs on from its key on";
    EXPECT_GT(chip.peak(), 8000);
}

}  // namespace
