// The dry run's play time against the sequencer: a tune lasts as many ticks
// as the dry run counts, and one that jumps back to a later step has none.
#include <gtest/gtest.h>

#include "bs_play_time.h"
#include "bs_test_support.h"

namespace {

using namespace zb::fixtures::bs;
using zb::bs::LoadResult;
using zb::test::LoadedTune;

// The patterns keep their default rows, so the length depends on the rows a case writes in.
// Position entries number patterns from 1: step 0 holds 1 and plays tune.patterns[0].
Tune steps_tune(int steps)
{
    Tune tune;
    tune.patterns.resize(steps);
    for (int i = 0; i < steps; ++i)
        tune.steps.push_back(Step{Position{static_cast<uint16_t>(i + 1)}});
    tune.instruments[0] = looped_sine();
    return tune;
}

TEST(BsPlayTime, MatchesTheTicksTheSequencerPlays)
{
    const struct {
        const char *what;
        std::vector<std::tuple<int, int, Row>> rows;  // pattern, row, what it holds
    } cases[] = {
        {"three steps at speed 6", {}},
        {"speed 3 from row 0", {{1, 0, {13, 1, 2, 3}}}},
        {"speed 0 counts as 1", {{1, 4, {0, 0, 2, 0}}}},
        {"the last step jumps to 0", {{3, 15, {0, 0, 7, 0}}}},
        {"a jump forward", {{1, 8, {0, 0, 7, 2}}, {3, 0, {0, 0, 2, 9}}}},
        {"a jump past the end", {{2, 15, {0, 0, 7, 9}}}},
    };
    for (const auto &c : cases) {
        Tune tune = steps_tune(3);
        for (const auto &[pattern, row, value] : c.rows)
            tune.patterns[pattern - 1][row] = value;
        LoadedTune t(tune);
        ASSERT_EQ(t.player.Start(), LoadResult::Loaded);
        // The dry run is asked after Start has loaded the module but before the first Run, so
        // playback cannot influence its answer.
        uint32_t ms = zb::bs::play_time_ms(t.module);
        uint32_t ticks = 0;
        // The cap stops a tune that never ends from hanging the test.
        while (ticks < 100000 && t.player.Run())
            ++ticks;
        // A tick lasts 20 ms, so three plain steps give 3 * 96 = 288 ticks and 5760 ms.
        EXPECT_EQ(ms, ticks * 20) << c.what;
    }
}

TEST(BsPlayTime, WorkedValues)
{
    LoadedTune one(one_note({13, 1}, looped_sine()));
    ASSERT_EQ(one.module.Init(), LoadResult::Loaded);
    EXPECT_EQ(zb::bs::play_time_ms(one.module), 1920u) << "96 ticks";

    Tune to_zero = steps_tune(3);
    to_zero.patterns[2][15] = {0, 0, 7, 0};
    LoadedTune zero(to_zero);
    ASSERT_EQ(zero.module.Init(), LoadResult::Loaded);
    EXPECT_EQ(zb::bs::play_time_ms(zero.module), 3 * 1920u);

    // Going back to step 1 repeats steps 1 and 2 without end, which is reported as 0; the jump to
    // step 0 above counts as the end instead.
    Tune to_one = steps_tune(3);
    to_one.patterns[2][15] = {0, 0, 7, 1};
    LoadedTune forever(to_one);
    ASSERT_EQ(forever.module.Init(), LoadResult::Loaded);
    EXPECT_EQ(zb::bs::play_time_ms(forever.module), 0u) << "it never ends";
}

}  // namespace
