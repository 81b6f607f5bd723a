// The synthesis effects of a synth voice, tick by tick after the note that
// starts it (read on tick 6): the volume envelope, the pitch LFO, the wave
// inversion envelope, the wave transformations and the MOD byte.
#include <gtest/gtest.h>

#include <algorithm>

#include "bs_test_support.h"

namespace {

using namespace zb::fixtures::bs;
using zb::bs::LoadResult;
using zb::test::LoadedTune;

// Unsigned table entries as the file stores them (signed).
SynthTable entries(std::initializer_list<int> unsigned_values)
{
    SynthTable table{};
    size_t i = 0;
    for (int value : unsigned_values)
        table[i++] = static_cast<int8_t>(value - 128);
    return table;
}

// Note 13 on synth instrument 1 over table 0, a sine; tables 1 to 4 as given.
Tune synth_note(const Instrument &synth, std::vector<SynthTable> more = {})
{
    Tune tune = one_note({13, 1}, synth);
    tune.steps.resize(3, Step{Position{2}});  // room for a few hundred ticks
    tune.patterns.resize(2);
    std::vector<int8_t> sine = sine_cycle(32);
    sine.insert(sine.end(), sine.begin(), sine.end());
    tune.synth_tables = {table_of(sine)};
    tune.synth_tables.insert(tune.synth_tables.end(), more.begin(), more.end());
    return tune;
}

Instrument synth()
{
    Instrument in;
    in.synth = true;
    in.wave_table = 0;
    in.wave_words = 16;
    in.volume = 64;
    return in;
}

// What `probe` gives on each of `ticks` ticks after the note.
template <typename Probe>
auto after_the_note(LoadedTune &t, int ticks, Probe probe)
{
    std::vector<decltype(probe())> seen;
    EXPECT_EQ(t.player.Start(), LoadResult::Loaded);
    EXPECT_TRUE(t.run(6));
    for (int i = 0; i < ticks; ++i) {
        EXPECT_TRUE(t.run(1));
        seen.push_back(probe());
    }
    return seen;
}

TEST(BsSynthFx, AdsrStepsAtItsSpeedOnceOrOverAndOver)
{
    SynthTable levels = entries({255, 128, 192, 64});
    const struct {
        uint8_t control;
        std::vector<int> volumes;
    } cases[] = {
        {1, {63, 63, 63, 32, 32, 48, 48, 16, 16, 16, 16, 16}},  // ticks 2, 4, 6 and 8, then it stops
        {2, {63, 63, 63, 32, 32, 48, 48, 16, 16, 63, 63, 32}},
    };
    for (const auto &c : cases) {
        Instrument in = synth();
        in.adsr = {c.control, 1, 4, 2, 0};
        LoadedTune t(synth_note(in, {levels}));
        auto volumes = after_the_note(t, 12, [&t] { return int{t.player.mixer().channel(0).volume}; });
        EXPECT_EQ(volumes, c.volumes) << "control " << int(c.control);
    }
}

TEST(BsSynthFx, LfoBendsThePitchByTheTableOverItsDepth)
{
    SynthTable bends = entries({138, 118, 148, 128});
    auto periods = [&bends](uint8_t depth) {
        Instrument in = synth();
        in.lfo = {2, 1, 4, 1, 0};
        in.lfo_depth = depth;
        LoadedTune t(synth_note(in, {bends}));
        return after_the_note(t, 6, [&t] { return t.player.mixer().channel(0).samples_per_byte; });
    };
    auto step_of = [](int period) { return 44100.0 / (3546895 / period); };
    EXPECT_EQ(periods(1), (std::vector<double>{step_of(438), step_of(418), step_of(448), step_of(428), step_of(438),
                                               step_of(418)}));
    EXPECT_EQ(periods(0), periods(1)) << "depth 0 bends as depth 1";
    EXPECT_EQ(periods(2)[0], step_of(433));
}

TEST(BsSynthFx, EgInvertsTheStartOfAFreshCopyOfTheWave)
{
    Instrument in = synth();
    in.eg = {1, 1, 2, 1, 0};
    LoadedTune t(synth_note(in, {entries({255, 7})}));
    std::array<uint8_t, 32> wave;
    for (int i = 0; i < 32; ++i)
        wave[i] = static_cast<uint8_t>(sine_cycle(32)[i] + 128);
    auto seen = after_the_note(t, 2, [&t] { return t.player.synth_wave(0); });
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(seen[0][i], i < 31 ? static_cast<uint8_t>(~wave[i]) : wave[i]) << "entry 255 inverts 31 bytes, " << i;
    EXPECT_EQ(seen[1], wave) << "entry 7 inverts none, from the instrument's wave again";
    const zb::bs::LChannel &channel = t.player.mixer().channel(0);
    EXPECT_EQ(channel.window_data, t.player.synth_wave(0).data()) << "the voice plays the working copy";
    EXPECT_EQ(channel.window_start, 0u);
    EXPECT_EQ(channel.window_length, 32u);
}

TEST(BsSynthFx, FxTransformsTheWaveEveryTickOrAtItsSpeed)
{
    const struct {
        uint8_t control, speed, delay;
        std::vector<bool> changes;
    } cases[] = {
        {1, 5, 0, {true, false, false, false, false, true, false, false, false, false, true, false}},
        {3, 2, 3, {false, false, false, true, true, true, true, true, true, true, true, true}},
        {2, 1, 0, {true, true, true, true, true, true, true, true, true, true, true, true}},
    };
    for (const auto &c : cases) {
        Instrument in = synth();
        in.wave_table = 1;  // a square, which smoothing changes every time
        in.fx_control = c.control;
        in.fx_speed = c.speed;
        in.fx_delay = c.delay;
        LoadedTune t(synth_note(in, {table_of(square_cycle(32))}));
        std::array<uint8_t, 32> last;  // the square, as the note copies it
        for (int i = 0; i < 32; ++i)
            last[i] = i < 16 ? 255 : 0;
        auto changes = after_the_note(t, 12, [&] {
            bool changed = t.player.synth_wave(0) != last;
            last = t.player.synth_wave(0);
            return changed;
        });
        EXPECT_EQ(changes, c.changes) << "FX " << int(c.control);
    }
}

TEST(BsSynthFx, FxMovesEachByteTowardsItsTarget)
{
    // The working copy starts as table 1 (a square of 255 and 0).
    const struct {
        uint8_t control;
        uint8_t high, low;  // the first and the last byte after one step of 3
    } cases[] = {
        {2, 252, 3},                 // towards the inverted square: down from 255, up from 0
        {3, 252, 253},               // at its target a byte moves down
        {5, 252, 253}, {4, 252, 3},  // towards table 2, all 128
        {1, 255, 0},                 // smoothing keeps both ends
    };
    for (const auto &c : cases) {
        Instrument in = synth();
        in.wave_table = 1;
        in.fx_control = c.control;
        in.fx_speed = 3;
        LoadedTune t(synth_note(in, {table_of(square_cycle(32)), entries({})}));
        auto wave = after_the_note(t, 1, [&t] { return t.player.synth_wave(0); })[0];
        EXPECT_EQ(wave[0], c.high) << "FX " << int(c.control);
        EXPECT_EQ(wave[31], c.low) << "FX " << int(c.control);
    }
}

TEST(BsSynthFx, RowEffectsSwitchTheTransformationOfASoundingVoice)
{
    const struct {
        Row row;  // row 1, after the note of row 0
        bool transforms;
    } cases[] = {
        {{0, 0, 11, 3}, true},   // FX 3 from now on
        {{0, 0, 11, 0}, false},  // FX off
        {{25, 1, 13, 0}, true},  // FX 0 toggled to 1 without restarting the voice
        {{25, 1, 0, 0}, false},  // a new note takes the instrument's FX again
    };
    for (const auto &c : cases) {
        Instrument in = synth();
        in.fx_speed = 1;
        Tune tune = synth_note(in);
        tune.patterns[0][1] = c.row;
        LoadedTune t(tune);
        auto waves = after_the_note(t, 8, [&t] { return t.player.synth_wave(0); });
        EXPECT_EQ(waves[4], waves[5]) << "before row 1, effect " << int(c.row.effect);
        EXPECT_EQ(waves[6] != waves[7], c.transforms) << "after row 1, effect " << int(c.row.effect);
    }
}

TEST(BsSynthFx, ModWritesOnlyTheLastByte)
{
    Instrument in = synth();
    in.mod = {1, 1, 3, 1, 0};
    LoadedTune t(synth_note(in, {entries({10, 20, 30})}));
    auto seen = after_the_note(t, 5, [&t] { return t.player.synth_wave(0); });
    std::vector<int> last;
    for (const auto &wave : seen) {
        EXPECT_TRUE(std::equal(wave.begin(), wave.end() - 1, seen[0].begin()));
        last.push_back(wave[31]);
    }
    EXPECT_EQ(last, (std::vector<int>{10, 20, 30, 30, 30})) << "once through, then it stops";
}

// Fault: the effects read their tables wherever a position or a table
// number pointed, up to 128 bytes past a table and past the file's end.
TEST(BsSynthFx, TableReadsPastTheImageStayInside)
{
    Instrument in = synth();
    in.wave_table = 1;  // the last table: FX 4 aims at the one after it
    in.fx_control = 4;
    in.fx_speed = 1;
    in.adsr = {2, 1, 0, 1, 0};  // a length of 0 walks all 65536 positions
    in.eg = {2, 200, 65535, 1, 0};
    in.lfo = {2, 1, 60000, 1, 0};
    in.mod = {2, 255, 0, 1, 0};
    in.wave_words = 0x7FFF;
    LoadedTune t(synth_note(in, {table_of(square_cycle(32))}));
    auto waves = after_the_note(t, 3, [&t] { return t.player.synth_wave(0); });
    EXPECT_EQ(waves[0][31], 128) << "MOD from past the image: the centre";
    // EG's entry from past the image, 128, inverts the square's 16 high
    // bytes to 0; FX 4 then moves all of them up towards the centre.
    EXPECT_TRUE(std::all_of(waves[0].begin(), waves[0].end() - 1, [](uint8_t b) { return b == 1; }));
    EXPECT_TRUE(t.run(200)) << "and on to the end, under the address sanitizer";
}

}  // namespace
