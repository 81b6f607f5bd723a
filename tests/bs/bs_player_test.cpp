// The Soundmon sequencer: its timing, the walk through the position table,
// transposes, and the row and tick effects, seen in the voices' periods and
// in what the mixer was told.
#include <gtest/gtest.h>

#include <cmath>

#include "bs_test_support.h"

namespace {

using namespace zb::fixtures::bs;
using zb::bs::LoadResult;
using zb::bs::Player;
using zb::test::LoadedTune;

// Steps of one voice playing patterns 1 to n in order.
Tune steps_tune(int steps)
{
    Tune tune;
    tune.patterns.resize(steps);
    // A position entry numbers patterns from 1 while the vector counts from 0, so step i plays
    // patterns[i].
    for (int i = 0; i < steps; ++i)
        tune.steps.push_back(Step{Position{static_cast<uint16_t>(i + 1)}});
    tune.instruments[0] = looped_sine();
    return tune;
}

// Ticks until Run returns false, at most `limit`.
int ticks_to_end(LoadedTune &t, int limit = 100000)
{
    // Counts from wherever the tune stands, so ticks already run are not included, nor is the call
    // that returns false.
    int ticks = 0;
    while (ticks < limit && t.player.Run())
        ++ticks;
    return ticks;
}

// The frequency a channel plays, from its step.
double frequency_of(const LoadedTune &t, int voice)
{
    // samples_per_byte is the number of 44100 Hz output samples each sample byte lasts, so
    // dividing by it gives bytes per second.
    return 44100.0 / t.player.mixer().channel(voice).samples_per_byte;
}
// The integer division is deliberate: the player truncates too, so period 428 gives 8287 and not
// 8287.1. The period must not be 0.
double frequency_of_period(int period) { return static_cast<double>(3546895 / period); }

TEST(BsPlayer, AStepOfSixTickRowsLasts96Ticks)
{
    LoadedTune t(one_note({13, 1}, looped_sine()));
    ASSERT_EQ(t.player.Start(), LoadResult::Loaded);
    ASSERT_TRUE(t.run(5));
    EXPECT_FALSE(t.player.mixer().channel(0).active) << "five ticks of silence before the first row";
    ASSERT_TRUE(t.run(1));
    EXPECT_TRUE(t.player.mixer().channel(0).active) << "the first row is read on the sixth tick";
    // Six of the 16 * 6 = 96 ticks have been run above, which leaves 90.
    EXPECT_EQ(ticks_to_end(t), 90);
    EXPECT_TRUE(t.player.ended());
    EXPECT_FALSE(t.player.Run()) << "an ended tune stays ended";
}

// Fault (the cases past the table): a jump at or past the step count read
// the patterns as position entries instead of ending the tune.
TEST(BsPlayer, WalksThePositionTableAsItsJumpsSay)
{
    // Each expected count is the number of steps played times 96. Jumping from step 0 to 2 plays
    // steps 0, 2 and 3, so 288 ticks. With four steps, 4 is the first index past the table.
    const struct {
        const char *what;
        int jump_from;  // step whose last row jumps; -1: none
        uint8_t to;
        int ticks;
    } cases[] = {
        {"to the end", -1, 0, 4 * 96},
        {"jump 0 ends after the step", 0, 0, 96},
        {"forward, skipping step 1", 0, 2, 3 * 96},
        {"backwards to step 0 ends", 2, 0, 3 * 96},
        {"past the position table ends", 0, 4, 96},
        {"far past it", 1, 200, 2 * 96},
    };
    for (const auto &c : cases) {
        Tune tune = steps_tune(4);
        // The jump sits in the last row, so the step that holds it still lasts its full 96 ticks.
        if (c.jump_from >= 0)
            tune.patterns[c.jump_from][15] = {0, 0, 7, c.to};
        LoadedTune t(tune);
        ASSERT_EQ(t.player.Start(), LoadResult::Loaded);
        EXPECT_EQ(ticks_to_end(t), c.ticks) << c.what;
    }
}

TEST(BsPlayer, AJumpBackToALaterStepPlaysForEver)
{
    Tune tune = steps_tune(3);
    tune.patterns[2][15] = {0, 0, 7, 1};
    LoadedTune t(tune);
    ASSERT_EQ(t.player.Start(), LoadResult::Loaded);
    // Steps 1 and 2 take 192 ticks a round, so 20000 ticks cover about a hundred rounds; a tune
    // that ended at the jump would stop after 288.
    EXPECT_TRUE(t.run(20000));
    EXPECT_GE(t.player.step(), 1u);
}

TEST(BsPlayer, SpeedCountsFromTheRowThatSetsIt)
{
    const struct {
        uint8_t speed;
        // Row 0 is read on tick 6 at the starting speed, and the 15 rows after it come at the new
        // one: speed 3 gives 6 + 45 = 51. Speed 0 behaves as 1 and gives 21.
        int ticks;
    } cases[] = {{3, 6 + 15 * 3}, {0, 6 + 15}, {1, 6 + 15}, {10, 6 + 150}};
    for (const auto &c : cases) {
        LoadedTune t(one_note({13, 1, 2, c.speed}, looped_sine()));
        ASSERT_EQ(t.player.Start(), LoadResult::Loaded);
        EXPECT_EQ(ticks_to_end(t), c.ticks) << "speed " << int(c.speed);
    }
}

TEST(BsPlayer, PlaysANoteAtItsPeriod)
{
    const struct {
        uint8_t note;
        // Notes 1 and 48 are the two ends of the period table. Twelve notes up halves the period,
        // as from 856 at note 1 to 428 at note 13.
        int period;
    } cases[] = {{1, 856}, {12, 452}, {13, 428}, {48, 57}};
    for (const auto &c : cases) {
        LoadedTune t(one_note({c.note, 1}, looped_sine()));
        ASSERT_EQ(t.player.Start(), LoadResult::Loaded);
        ASSERT_TRUE(t.run(6));
        EXPECT_EQ(t.player.voice(0).period, c.period) << "note " << int(c.note);
        EXPECT_NEAR(frequency_of(t, 0), frequency_of_period(c.period), 1e-6);
        EXPECT_EQ(t.player.mixer().channel(0).volume, 64);
    }
}

// Fault: periods and frequencies were 16-bit: a period bent below 0 wrapped
// to a low note, one slid past 65535 wrapped to a high one, and 3546895 /
// period wrapped for periods below 55.
TEST(BsPlayer, PeriodsAndFrequenciesDoNotWrap)
{
    EXPECT_EQ(Player::Frequency(0), 0);
    EXPECT_EQ(Player::Frequency(-100), 0);
    EXPECT_EQ(Player::Frequency(856), 4143);
    EXPECT_EQ(Player::Frequency(55), 64489);
    // 3546895 / 54 is 65683, the first result above 16 bits; period 55 still fits with 64489.
    EXPECT_EQ(Player::Frequency(54), 65535) << "saturates";
    EXPECT_EQ(Player::Frequency(1), 65535);
    // Period takes the note number plus 35, so note 1 is index 36 and 35 + 49 is the first index
    // past the last note.
    EXPECT_EQ(Player::Period(35 + 49), 0) << "notes 49 and above have no period";
    EXPECT_EQ(Player::Period(35 + 255), 0);

    LoadedTune below(one_note({48, 1, 4, 255}, looped_sine()));  // period 57 - 255
    ASSERT_EQ(below.player.Start(), LoadResult::Loaded);
    ASSERT_TRUE(below.run(6));
    EXPECT_LT(below.player.voice(0).period, 0);
    EXPECT_TRUE(below.player.mixer().channel(0).silent);

    // One step leaves only 90 ticks after the note, but 856 + 255 * n passes 65535 only at n =
    // 254. The added steps play the second pattern, which has no note to reset the period, and
    // make room for the 300 ticks below.
    Tune long_slide = one_note({1, 1, 8, 255}, looped_sine());
    long_slide.patterns.resize(2);
    long_slide.steps.resize(4, Step{Position{2}});
    LoadedTune slide(long_slide);
    ASSERT_EQ(slide.player.Start(), LoadResult::Loaded);
    ASSERT_TRUE(slide.run(6));
    double last = frequency_of(slide, 0);
    for (int tick = 0; tick < 300 && !slide.player.mixer().channel(0).silent; ++tick) {
        ASSERT_TRUE(slide.run(1));
        double now = frequency_of(slide, 0);
        // A growing period can only lower the frequency, so a wrap at any point would show up here
        // as a rise.
        ASSERT_LE(now, last) << "tick " << tick << ", period " << slide.player.voice(0).period;
        last = now;
    }
    EXPECT_GT(slide.player.voice(0).period, 65535) << "past 16 bits without wrapping";
}

TEST(BsPlayer, ANoteBeyondThePeriodTableStartsSilent)
{
    LoadedTune t(one_note({49, 1}, looped_sine()));
    ASSERT_EQ(t.player.Start(), LoadResult::Loaded);
    ASSERT_TRUE(t.run(6));
    EXPECT_EQ(t.player.voice(0).period, 0);
    // Period 0 gives frequency 0: the voice is started and stays active, but is marked silent
    // instead of being played at a made-up pitch.
    EXPECT_TRUE(t.player.mixer().channel(0).active);
    EXPECT_TRUE(t.player.mixer().channel(0).silent);
}

TEST(BsPlayer, ArpeggioCyclesThroughTheNoteAndItsTwoOffsets)
{
    // The parameter 0x37 holds one offset per nibble, and the low one, 7, is played before the
    // high one, 3. The sixth tick checked also reads the empty row 1, but it falls on count 0,
    // where the plain note is due anyway.
    for (uint8_t effect : {0, 9}) {  // the row's arpeggio, and the automatic one
        LoadedTune t(one_note({13, 1, effect, 0x37}, looped_sine()));
        ASSERT_EQ(t.player.Start(), LoadResult::Loaded);
        ASSERT_TRUE(t.run(6));
        std::vector<int> periods;
        for (int i = 0; i < 6; ++i) {
            ASSERT_TRUE(t.run(1));
            periods.push_back(t.player.voice(0).period);
            EXPECT_NEAR(frequency_of(t, 0), frequency_of_period(periods.back()), 1e-6);
        }
        // Tick 6 set arp_count to 0, so the ticks after it are 1, 2, 0, ...:
        // note 13 + 7 = 20, 13 + 3 = 16, then 13.
        EXPECT_EQ(periods, (std::vector<int>{286, 360, 428, 286, 360, 428})) << "effect " << int(effect);
    }
}

TEST(BsPlayer, VibratoBendsThePitchButNotThePeriod)
{
    LoadedTune t(one_note({13, 1, 6, 2}, looped_sine()));
    ASSERT_EQ(t.player.Start(), LoadResult::Loaded);
    ASSERT_TRUE(t.run(6));
    std::vector<double> seen;
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(t.run(1));
        EXPECT_EQ(t.player.voice(0).period, 428);
        // Rounding undoes the truncated division and recovers the bent period: 396 gives frequency
        // 8956, and 3546895 / 8956 is 396.04.
        seen.push_back(std::round(3546895.0 / frequency_of(t, 0)));
    }
    // vib_pos runs 7, 0, 1, ... after tick 6; the table / 2 is added.
    std::vector<double> expected;
    // Position 7 comes first: 428 - 64 / 2 = 396. The expected values go through the same
    // truncation and rounding as the measured ones, so the two lists can be compared exactly.
    for (int pos : {7, 0, 1, 2, 3, 4, 5, 6}) {
        const int table[8] = {0, 64, 128, 64, 0, -64, -128, -64};
        expected.push_back(std::round(3546895.0 / (3546895 / (428 + table[pos] / 2))));
    }
    EXPECT_EQ(seen, expected);
}

TEST(BsPlayer, RowEffectsSetVolumeAndBendThePeriod)
{
    // Effect 1 sets the volume, capped at 64. Effect 4 subtracts its parameter from the period
    // (428 - 28 = 400) and effect 5 adds it. Effects 3 and 12 must leave both values alone.
    const struct {
        Row row;
        int period;
        int volume;
    } cases[] = {
        {{13, 1, 1, 40}, 428, 40}, {{13, 1, 1, 99}, 428, 64}, {{13, 1, 4, 28}, 400, 64},
        {{13, 1, 5, 28}, 456, 64}, {{13, 1, 3, 99}, 428, 64}, {{13, 1, 12, 99}, 428, 64},
    };
    for (const auto &c : cases) {
        LoadedTune t(one_note(c.row, looped_sine()));
        ASSERT_EQ(t.player.Start(), LoadResult::Loaded);
        ASSERT_TRUE(t.run(6));
        EXPECT_EQ(t.player.voice(0).period, c.period) << "effect " << int(c.row.effect);
        EXPECT_EQ(t.player.mixer().channel(0).volume, c.volume) << "effect " << int(c.row.effect);
        EXPECT_NEAR(frequency_of(t, 0), frequency_of_period(c.period), 1e-6);
    }
    LoadedTune slide(one_note({13, 1, 8, 3}, looped_sine()));
    ASSERT_EQ(slide.player.Start(), LoadResult::Loaded);
    // Tick 6 reads the row without sliding yet; the four ticks after it add 3 each, which makes
    // 440.
    ASSERT_TRUE(slide.run(6 + 4));
    EXPECT_EQ(slide.player.voice(0).period, 428 + 4 * 3) << "the slide adds every tick after the row";
}

TEST(BsPlayer, TransposesUnlessEffect10SaysNot)
{
    const struct {
        // The transposes are bytes that act as signed numbers, so 0xF4 lowers the note by 12.
        uint8_t note_transpose, instrument_transpose, effect, param;
        int period, instrument;
    } cases[] = {
        {12, 0, 0, 0, 214, 1},      // note 13 + 12 = 25
        {0xF4, 0, 0, 0, 856, 1},    // 13 - 12 = 1
        {12, 1, 0, 0, 214, 2},      // instrument 1 + 1
        {12, 1, 10, 0x10, 428, 2},  // the high nibble keeps the note
        {12, 1, 10, 0x01, 214, 1},  // the low nibble keeps the instrument
        {0, 14, 0, 0, 428, 15},
    };
    for (const auto &c : cases) {
        Tune tune = one_note({13, 1, c.effect, c.param}, looped_sine());
        // The cases below also land on instruments 2 and 15, which are entries 1 and 14, so those
        // need a sound as well.
        tune.instruments[1] = looped_sine();
        tune.instruments[14] = looped_sine();
        tune.steps[0][0].note_transpose = c.note_transpose;
        tune.steps[0][0].instrument_transpose = c.instrument_transpose;
        LoadedTune t(tune);
        ASSERT_EQ(t.player.Start(), LoadResult::Loaded);
        ASSERT_TRUE(t.run(6));
        EXPECT_EQ(t.player.voice(0).period, c.period) << int(c.note_transpose) << " " << int(c.param);
        EXPECT_EQ(t.player.voice(0).instrument, c.instrument) << int(c.instrument_transpose) << " " << int(c.param);
    }
}

TEST(BsPlayer, NotesWithEffects13To15ChangeThePitchWithoutRestarting)
{
    for (uint8_t effect : {13, 14, 15}) {
        Tune tune = one_note({13, 1}, looped_sine());
        // At period 428 a tick plays about 166 bytes, so the six ticks from the note to row 1 use
        // about 1000 of the 4000 and the position cannot loop back before it is compared.
        tune.instruments[0].sample.assign(4000, 0);  // long enough to see the position run on
        tune.instruments[0].repeat_words = 1;
        tune.patterns[0][1] = {25, 1, effect, 0};
        LoadedTune t(tune);
        ASSERT_EQ(t.player.Start(), LoadResult::Loaded);
        // Row 0 is read on tick 6 and row 1 on tick 12, so the position is taken on the last tick
        // before the second note.
        ASSERT_TRUE(t.run(11));
        uint32_t before = t.player.mixer().channel(0).position;
        ASSERT_TRUE(t.run(1));
        EXPECT_GT(t.player.mixer().channel(0).position, before) << "effect " << int(effect) << " keeps the voice";
        EXPECT_EQ(t.player.voice(0).period, 214);
        EXPECT_NEAR(frequency_of(t, 0), frequency_of_period(214), 1e-6);
    }
    Tune tune = one_note({13, 1}, looped_sine());
    tune.instruments[0].sample.assign(4000, 0);
    tune.instruments[0].repeat_words = 1;
    tune.patterns[0][1] = {25, 1, 0, 0};
    LoadedTune t(tune);
    ASSERT_EQ(t.player.Start(), LoadResult::Loaded);
    ASSERT_TRUE(t.run(11));
    uint32_t before = t.player.mixer().channel(0).position;
    ASSERT_TRUE(t.run(1));
    // After a restart the voice has played a single tick at period 214, about 331 bytes, against
    // some 1000 before it.
    EXPECT_LT(t.player.mixer().channel(0).position, before) << "any other note starts the voice afresh";
}

TEST(BsPlayer, PlaysTheVoicesOnTheirSides)
{
    Tune tune;
    tune.steps = {Step{Position{1}, Position{1}, Position{1}, Position{1}}};
    tune.patterns.resize(1);
    tune.patterns[0][0] = {13, 1};
    tune.instruments[0] = looped_sine();
    LoadedTune t(tune);
    ASSERT_EQ(t.player.Start(), LoadResult::Loaded);
    // Voices 0 and 3 share side 1, the left, and voices 1 and 2 share side 0, as on the Amiga's
    // hardware channels. No tick is run, so the sides must be set once Start returns.
    for (int v = 0; v < 4; ++v)
        EXPECT_EQ(t.player.mixer().channel(v).side, v == 0 || v == 3 ? 1 : 0) << "voice " << v;
}

}  // namespace
