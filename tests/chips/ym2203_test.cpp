// The YM2203 core by what it measurably does: its tables' worked values, the
// prescaler, key on and off, envelope rates, pitch and level of one carrier,
// which operators each algorithm routes where, and the mix.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "ym2203.h"
#include "ym2203_tables.h"

namespace {

using namespace zb::fm;

constexpr int32_t kClock = 3500000;
constexpr int32_t kRate = 44100;

// Register offsets of operators 1 to 4 within a channel's operator registers.
constexpr int kOperatorOffset[5] = {0, 0, 8, 4, 12};
// Slots of operators 1 to 4 in Ym2203::Channel::op.
constexpr int kSlot[5] = {0, 0, 2, 1, 3};

class Chip {
public:
    Chip() : chip_(std::make_unique<Ym2203>()) { YM2203Init(*chip_, kClock, kRate); }

    Ym2203::State *operator->() const { return &chip_->state(); }
    Ym2203 &get() const { return *chip_; }

    void write(int reg, int value) const
    {
        YM2203Write(*chip_, 0, static_cast<uint8_t>(reg));
        YM2203Write(*chip_, 1, static_cast<uint8_t>(value));
    }
    // Operator `number` (1-4) of channel `c` (0-2).
    void write_op(int c, int number, int reg, int value) const { write(reg + kOperatorOffset[number] + c, value); }
    Ym2203::Operator &op(int c, int number) const { return chip_->state().channels[c].op[kSlot[number]]; }

    std::vector<int16_t> render(size_t n) const
    {
        std::vector<int16_t> out(n);
        YM2203UpdateOne(*chip_, out.data(), n);
        return out;
    }
    // Renders sample by sample until the next envelope step has run.
    void step_envelope() const
    {
        uint32_t counter = chip_->state().opn.env_counter;
        while (chip_->state().opn.env_counter == counter)
            render(1);
    }

    // Channel `c` at block 4, F-number 1186 (439.86 Hz), with `algorithm`
    // and the operators in `audible` at TL `tl`, the others at TL 127; all
    // at MUL 1 without detune, attack 31, sustain level 0 and no decay, so
    // that they hold at full level once keyed on.
    void play(int c, int algorithm, std::set<int> audible, int tl = 0) const
    {
        write(0xB0 + c, algorithm);
        for (int number = 1; number <= 4; ++number) {
            write_op(c, number, 0x30, 0x01);
            write_op(c, number, 0x40, audible.count(number) ? tl : 127);
            write_op(c, number, 0x50, 0x1F);
            write_op(c, number, 0x60, 0);
            write_op(c, number, 0x70, 0);
            write_op(c, number, 0x80, 0x0F);
        }
        write(0xA4 + c, 4 << 3 | 1186 >> 8);
        write(0xA0 + c, 1186 & 0xFF);
        write(0x28, 0xF0 | c);
    }

private:
    std::unique_ptr<Ym2203> chip_;
};

bool silent(const std::vector<int16_t> &samples)
{
    return std::all_of(samples.begin(), samples.end(), [](int16_t s) { return s == 0; });
}

// Frequency from the rising zero crossings, interpolated between samples.
double pitch(const std::vector<int16_t> &samples, double rate)
{
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            double at = static_cast<double>(i - 1) + double(-samples[i - 1]) / (samples[i] - samples[i - 1]);
            (first < 0 ? first : last) = at;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0;
}

TEST(Ym2203Tables, WorkedValues)
{
    EXPECT_EQ(tl_tab()[0], 8168);
    EXPECT_EQ(tl_tab()[1], -8168);
    EXPECT_EQ(tl_tab()[2], 8148);
    EXPECT_EQ(tl_tab()[512], 4084);
    // The quietest operator still computed, at the sine's deepest point,
    // reads inside the table: in the zeros after the amplitudes.
    uint32_t deepest = *std::max_element(sin_tab(), sin_tab() + kSinTabSize);
    EXPECT_LT((kSilentAtten - 1) * 8 + deepest, uint32_t{kTlTabPadded});
    EXPECT_EQ(tl_tab()[(kSilentAtten - 1) * 8 + deepest], 0);
    EXPECT_EQ(sin_tab()[0], 4274u);
    EXPECT_EQ(sin_tab()[255], 0u);
    EXPECT_EQ(sin_tab()[256], 0u);
    EXPECT_EQ(sin_tab()[512], 4275u);

    Chip chip;
    EXPECT_NEAR(chip->opn.clock_ratio, 1.10229, 1e-5);
    EXPECT_EQ(chip->opn.env_step, 72239u);
    EXPECT_EQ(chip->opn.detune_table[1][31], 564);
    EXPECT_EQ(chip->opn.detune_table[5][31], -564);

    chip.write(0xA5, 4 << 3 | 1186 >> 8);
    chip.write(0xA1, 1186 & 0xFF);
    EXPECT_EQ(chip->channels[1].fnum_step, 669347u);
    // The chip's own relation: f = F-number x (clock / 72) x 2^(block - 21).
    double chip_hz = 1186 * (kClock / 72.0) * std::pow(2.0, 4 - 21);
    double step_hz = 669347.0 / 65536 / kSinTabSize * kRate;
    EXPECT_NEAR(chip_hz, 439.86, 0.005);
    EXPECT_NEAR(step_hz, chip_hz, 0.005);
}

TEST(Ym2203Registers, PrescalerIsChosenOnlyByAddressWrites)
{
    struct Case {
        std::vector<uint8_t> addresses;
        int select;
    } const cases[] = {
        {{}, 2}, {{0x2F}, 0}, {{0x2F, 0x2E}, 1}, {{0x2F, 0x2E, 0x2D}, 3}, {{0x2F, 0x2D}, 2},
    };
    for (const Case &c : cases) {
        Chip chip;
        for (uint8_t address : c.addresses)
            YM2203Write(chip.get(), 0, address);
        EXPECT_EQ(chip->opn.prescaler_select, c.select) << c.addresses.size() << " writes";
        EXPECT_NEAR(chip->opn.clock_ratio, double(kClock) / kRate / opn_pres[c.select], 1e-9);
    }
    Chip chip;
    YM2203Write(chip.get(), 0, 0x10);
    for (uint8_t value : {0x2F, 0x2E, 0x2D})
        YM2203Write(chip.get(), 1, value);
    EXPECT_EQ(chip->opn.prescaler_select, 2) << "data-port writes have no effect";
}

TEST(Ym2203Registers, KeyRegister)
{
    Chip chip;
    chip.write(0x28, 0x10);  // operator 1 of channel 1
    EXPECT_EQ(chip.op(0, 1).atten, 511) << "a key on from 1023 starts at 511";
    EXPECT_EQ(chip.op(0, 1).env_phase, kAttack);
    EXPECT_EQ(chip.op(0, 2).key_on, 0u);

    chip.write(0x28, 0xF3);  // channel bits 3
    for (int c = 0; c < 3; ++c)
        for (int number = 2; number <= 4; ++number)
            EXPECT_EQ(chip.op(c, number).key_on, 0u) << "channel " << c << " operator " << number;

    chip.write(0x28, 0xF6);  // bit 2 ignored: channel 3
    for (int number = 1; number <= 4; ++number)
        EXPECT_EQ(chip.op(2, number).key_on, 1u) << number;
    chip.write(0x28, 0x06);
    EXPECT_EQ(chip.op(2, 4).env_phase, kRelease);

    chip.write(0x08, 0x55);  // SSG: recorded only
    EXPECT_EQ(chip->regs[0x08], 0x55);
}

TEST(Ym2203Envelope, Rates)
{
    {
        Chip chip;
        chip.write_op(0, 1, 0x50, 0x1F);
        chip.write(0x28, 0x10);
        chip.step_envelope();
        EXPECT_EQ(chip.op(0, 1).atten, 0) << "attack rate 31 lands in one step";
        EXPECT_EQ(chip.op(0, 1).env_phase, kDecay);
    }
    {
        Chip chip;  // attack rate 0
        chip.write(0x28, 0x10);
        chip.render(5000);
        EXPECT_EQ(chip.op(0, 1).atten, 511);
        EXPECT_EQ(chip.op(0, 1).env_phase, kAttack);
    }
    {
        Chip chip;
        chip.write_op(0, 1, 0x80, 0x0F);  // release rate 15
        Ym2203::Operator &op = chip.op(0, 1);
        op.atten = 1000;
        op.env_phase = kRelease;
        for (int step = 0; step < 3; ++step)
            chip.step_envelope();
        EXPECT_EQ(op.atten, 1023);
        EXPECT_EQ(op.env_phase, kOff);
    }
    for (uint8_t phase : {kDecay, kSustain}) {
        Chip chip;  // decay and sustain rates 0
        Ym2203::Operator &op = chip.op(0, 1);
        op.atten = 300;
        op.sustain_level = 992;
        op.env_phase = phase;
        chip.render(5000);
        EXPECT_EQ(op.atten, 300) << int(phase);
        EXPECT_EQ(op.env_phase, phase);
    }
}

// Rates of 0 hold the level, but not the phase: an attack's end moves on to
// the decay, a decay at its sustain level to the sustain, each a step later,
// also within one short render (in which the chip skips the envelope steps
// that change nothing).
TEST(Ym2203Envelope, PhasesMoveOnUnderRatesOfZero)
{
    Chip chip;
    chip.write_op(0, 1, 0x50, 0x1F);  // attack in one step, decay rate 0, sustain level 0
    chip.write_op(0, 1, 0x70, 0x10);  // sustain rate 16: a step in 8
    chip.write_op(0, 2, 0x50, 0x01);  // a slow attack beside it
    chip.write(0x28, 0x30);
    chip.render(200);  // about 70 envelope steps
    const Ym2203::Operator &op = chip.op(0, 1);
    EXPECT_EQ(op.env_phase, kSustain);
    EXPECT_GT(op.atten, 0) << "the sustain rate moved the level";
}

// Fault: an attack rate written with a new key-scale value was lost when the
// key-scale rate came out the same, so the operator never rose.
TEST(Ym2203Envelope, AttackRateWithNewKeyScaleIsTaken)
{
    Chip chip;
    chip.write_op(0, 1, 0x50, 0x5F);  // key scale 1, attack 31; key code 0 keeps the key-scale rate 0
    chip.write(0x28, 0x10);
    chip.step_envelope();
    EXPECT_EQ(chip.op(0, 1).atten, 0);
}

TEST(Ym2203Envelope, SsgRepeatRestartsTheAttack)
{
    Chip chip;
    chip.play(0, 7, {4});
    chip.write_op(0, 4, 0x70, 0x1F);  // fast sustain
    chip.write_op(0, 4, 0x90, 0x08);  // repeat, no hold, no alternate
    Ym2203::Operator &op = chip.op(0, 4);
    int restarts = 0;
    for (int step = 0; step < 200; ++step) {
        uint8_t before = op.env_phase;
        chip.step_envelope();
        if (before == kSustain && op.env_phase == kAttack) {
            EXPECT_EQ(op.atten, 511);
            EXPECT_EQ(op.phase, op.phase_step) << "the phase restarted in this sample";
            ++restarts;
        }
    }
    EXPECT_GE(restarts, 5);
}

TEST(Ym2203Envelope, SsgHoldAlternateInvertsAndSwapsLaterOperators)
{
    Chip chip;
    chip.play(0, 7, {1});
    chip.write_op(0, 1, 0x70, 0x1F);
    chip.write_op(0, 1, 0x90, 0x0B);  // enable, alternate, hold
    Ym2203::Operator &op = chip.op(0, 1);
    while (op.atten <= 511 || op.env_phase != kSustain)
        chip.step_envelope();
    EXPECT_EQ(op.atten, 1023);
    EXPECT_EQ(op.ssg_flags, 3);
    for (int number : {2, 3, 4})
        EXPECT_EQ(chip.op(0, number).ssg_flags, 3) << "operator " << number << " takes the swap";
    for (int step = 0; step < 10; ++step) {
        chip.step_envelope();
        EXPECT_EQ(op.out_atten, 512u);
        EXPECT_EQ(op.ssg_flags, 3);
    }
}

TEST(Ym2203Output, OneCarrierAtItsPitchAndLevel)
{
    for (int tl : {0, 8}) {
        Chip chip;
        chip.play(0, 7, {4}, tl);
        std::vector<int16_t> out = chip.render(2 * kRate);
        int16_t peak = tl == 0 ? 8168 : 4084;
        EXPECT_EQ(*std::max_element(out.begin(), out.end()), peak) << "TL " << tl;
        EXPECT_EQ(*std::min_element(out.begin(), out.end()), -peak) << "TL " << tl;
        EXPECT_NEAR(pitch(out, kRate), 439.86, 0.05) << "TL " << tl;
    }
}

TEST(Ym2203Output, AlgorithmsRouteTheirOperators)
{
    struct Case {
        std::set<int> carriers;
        std::set<int> modulate_operator4;  // through its input, c2
    } const cases[8] = {
        {{4}, {3}},    {{4}, {3}},       {{4}, {1, 3}},   {{4}, {2, 3}},
        {{2, 4}, {3}}, {{2, 3, 4}, {1}}, {{2, 3, 4}, {}}, {{1, 2, 3, 4}, {}},
    };
    for (int algorithm = 0; algorithm < 8; ++algorithm) {
        const Case &c = cases[algorithm];
        Chip alone;
        alone.play(0, algorithm, {4});
        std::vector<int16_t> carrier = alone.render(2000);
        for (int number = 1; number <= 4; ++number) {
            Chip chip;
            chip.play(0, algorithm, {number});
            std::vector<int16_t> own = chip.render(2000);
            EXPECT_EQ(!silent(own), c.carriers.count(number) == 1)
                << "algorithm " << algorithm << " operator " << number << " as a carrier";
            if (number == 4)
                continue;
            // Without modulation the pair is the sum of both alone (two
            // operators at full level stay below the limit).
            Chip pair;
            pair.play(0, algorithm, {number, 4});
            std::vector<int16_t> sum(own.size());
            for (size_t i = 0; i < sum.size(); ++i)
                sum[i] = static_cast<int16_t>(own[i] + carrier[i]);
            EXPECT_EQ(pair.render(2000) != sum, c.modulate_operator4.count(number) == 1)
                << "algorithm " << algorithm << " operator " << number << " into operator 4";
        }
    }
}

// Algorithm 5: operator 1 reaches operators 2 and 4 one sample after it is
// computed, and operator 3 one sample later still, through the delayed value.
TEST(Ym2203Output, AlgorithmFiveDelays)
{
    struct Case {
        int carrier;
        size_t delay;
    } const cases[] = {{4, 1}, {2, 1}, {3, 2}};
    for (const Case &c : cases) {
        Chip alone, pair;
        alone.play(0, 5, {c.carrier});
        pair.play(0, 5, {1, c.carrier});
        size_t first_output = 0, first_difference = 0;
        for (size_t i = 0; i < 100 && !first_difference; ++i) {
            std::vector<int16_t> a = alone.render(1), b = pair.render(1);
            if (!first_output && pair->channels[0].fb_history[1] != 0)
                first_output = i;
            if (a != b)
                first_difference = i;
        }
        ASSERT_NE(first_output, 0u);
        EXPECT_EQ(first_difference, first_output + c.delay) << "operator " << c.carrier;
    }
}

// In special mode channel 3's operators 1, 3 and 2 take the frequencies of
// registers 0xA9, 0xA8 and 0xAA, and operator 4 the channel's own.
TEST(Ym2203Output, ChannelThreeSpecialModeFrequencies)
{
    Chip chip;
    chip.play(2, 7, {1, 2, 3, 4});
    struct Write {
        int latch, low, fnum;
    } const writes[] = {{0xAD, 0xA9, 600}, {0xAC, 0xA8, 700}, {0xAE, 0xAA, 800}};
    for (const Write &w : writes) {
        chip.write(w.latch, 4 << 3 | w.fnum >> 8);
        chip.write(w.low, w.fnum & 0xFF);
    }
    auto step_of = [&](int fnum) { return chip->opn.freq_table[fnum * 2] >> 3; };
    chip.render(1);
    EXPECT_EQ(chip.op(2, 1).phase_step, step_of(1186)) << "normal mode: all four at the channel's frequency";
    chip.write(0x27, 0x40);
    chip.write(0xA2, 1186 & 0xFF);  // marks the channel for a refresh
    chip.render(1);
    EXPECT_EQ(chip.op(2, 1).phase_step, step_of(600));
    EXPECT_EQ(chip.op(2, 3).phase_step, step_of(700));
    EXPECT_EQ(chip.op(2, 2).phase_step, step_of(800));
    EXPECT_EQ(chip.op(2, 4).phase_step, step_of(1186));
}

TEST(Ym2203Output, FeedbackShapesOperatorOne)
{
    std::vector<int16_t> outputs[2];
    for (int feedback : {0, 6}) {
        Chip chip;
        chip.play(0, 7 | feedback << 3, {1});
        outputs[feedback ? 1 : 0] = chip.render(4000);
    }
    EXPECT_EQ(*std::max_element(outputs[0].begin(), outputs[0].end()), 8168) << "no feedback: a plain sine";
    EXPECT_NE(outputs[0], outputs[1]);
    EXPECT_FALSE(silent(outputs[1]));
}

TEST(Ym2203Output, MixLimitsAndMutes)
{
    Chip full;
    full.play(0, 7, {1, 2, 3, 4});
    Chip other;
    other.play(0, 7, {1, 2, 3, 4});
    std::vector<int16_t> buffer(4000);
    YM2203UpdateOne(full.get(), buffer.data(), buffer.size());
    EXPECT_EQ(*std::max_element(buffer.begin(), buffer.end()), 16383);
    EXPECT_EQ(*std::min_element(buffer.begin(), buffer.end()), -16384);
    YM2203UpdateOne(other.get(), buffer.data(), buffer.size());
    EXPECT_EQ(*std::max_element(buffer.begin(), buffer.end()), 32766) << "two chips at their limits";

    Chip muted;
    muted.play(0, 7, {4});
    YM2203SetMute(muted.get(), 6);
    std::vector<int16_t> kept(1000, 1234);
    YM2203UpdateOne(muted.get(), kept.data(), kept.size());
    EXPECT_TRUE(std::all_of(kept.begin(), kept.end(), [](int16_t s) { return s == 1234; }))
        << "a muted channel adds nothing";
    EXPECT_EQ(muted.op(0, 4).atten, 0) << "its envelope ran on";
    YM2203SetMute(muted.get(), 7);
    EXPECT_FALSE(silent(muted.render(1000)));

    uint32_t levels[12];
    YM2203GetAllTL(muted.get(), levels);
    EXPECT_EQ(levels[3], 0u) << "operator 4 of channel 1";
    EXPECT_EQ(levels[0], 127u * 8 + 0) << "operator 1 at TL 127";
}

TEST(Ym2203Timers, OverflowSetsStatusAndCsmKeysChannelThree)
{
    Chip chip;
    chip.write(0x24, 0xFF);
    chip.write(0x27, 0x85);  // CSM, timer A flag enabled and loaded
    EXPECT_EQ(chip->opn.timers.timer_a_count, 1024 - 0x3FC);
    EXPECT_EQ(YM2203TimerOver(chip.get(), 0), 1);
    EXPECT_EQ(chip->opn.timers.status, 1);
    EXPECT_EQ(chip.op(2, 1).key_on, 1u);
    chip.write(0x27, 0x10);  // reset the timer A flag
    EXPECT_EQ(chip->opn.timers.irq, 0);
    EXPECT_EQ(YM2203TimerOver(chip.get(), 1), 0) << "timer B flag not enabled";
}

}  // namespace
