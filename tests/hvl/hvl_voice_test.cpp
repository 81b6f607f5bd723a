// Voice frame processing: performance lists and their commands, square and
// filter modulation, fixed notes, period limits and the square of effect 9.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hvl_replayer.h"
#include "hvl_tables.h"
#include "hvl_test_support.h"

namespace {

namespace fx = zb::fixtures::hvl;
using zb::hvl::HvlVoice;
using zb::hvl::kPeriodTable;
using zb::hvl::test::parse;
using zb::hvl::test::run_ticks;

// One voice playing `row` with `instrument` at position 0 of a one-position
// tune, held by a long tempo.
zb::hvl::test::TunePtr one_voice(const fx::Instrument &instrument, fx::Row row = fx::Row{.note = 37, .instrument = 1},
                                 int8_t transpose = 0)
{
    fx::Tune tune;
    tune.track_length = 1;
    tune.tracks = {{}, {row, fx::Row{.fx = 0xF, .fx_param = 0x40}}};
    // The tempo goes into the second effect column, which leaves the first to the row under test;
    // a second effect passed in by the caller would be overwritten. At 64 ticks the row outlasts
    // the longest run here, 18 ticks, so no new row disturbs the voice.
    tune.tracks[1][0].fxb = 0xF;  // a slow tempo keeps the row
    tune.tracks[1][0].fxb_param = 0x40;
    fx::Position p;
    p.track[0] = 1;
    p.transpose[0] = transpose;
    tune.positions = {p};
    tune.instruments = {instrument};
    return parse(tune);
}

fx::Instrument list_instrument(std::vector<fx::PerfEntry> perf, uint8_t speed = 1)
{
    // The sawtooth instrument's own list is replaced as a whole, so the entries given are the only
    // ones that run.
    fx::Instrument ins = fx::sawtooth_instrument();
    ins.perf = std::move(perf);
    ins.perf_speed = speed;
    return ins;
}

TEST(HvlVoice, ListSpeedZeroRunsOneEntryEveryFrame)
{
    auto tune = one_voice(list_instrument({{.note = 1}, {.note = 2}, {.note = 3}}, 0));
    ASSERT_TRUE(tune);
    // The notes are numbered like the ticks, so a skipped or repeated entry shows at once.
    for (int note = 1; note <= 3; ++note) {
        run_ticks(*tune, 1);
        EXPECT_EQ(tune->voices[0].instrument_period, note);
    }
}

TEST(HvlVoice, ListSpeedSpacesTheEntries)
{
    auto tune = one_voice(list_instrument({{.note = 1}, {.note = 2}}, 3));
    ASSERT_TRUE(tune);
    // The first entry runs in tick 1 and holds for three ticks, so the second is not due before
    // tick 4.
    run_ticks(*tune, 3);
    EXPECT_EQ(tune->voices[0].instrument_period, 1);
    run_ticks(*tune, 1);
    EXPECT_EQ(tune->voices[0].instrument_period, 2);
}

TEST(HvlVoice, Command5PastTheListEndsIt)
{
    auto tune = one_voice(list_instrument({{.note = 1, .fx = {5, 0}, .fx_param = {9, 0}}, {.note = 2}}, 0));
    ASSERT_TRUE(tune);
    // The jump to entry 9 leaves a list of two. The remaining ticks must neither run entry 2,
    // which would set the period to 2, nor read beyond the list, so perf_current stays at 9.
    run_ticks(*tune, 5);
    EXPECT_EQ(tune->voices[0].instrument_period, 1);
    EXPECT_EQ(tune->voices[0].perf_current, 9);
}

// The square positions after each frame from a start position.
std::vector<int> square_positions(int start, int frames)
{
    // Command 3 puts the square at the start position, and command 4 with parameter 0 switches its
    // modulation on in the same entry, so the first frame has already moved by one step.
    fx::Instrument ins = list_instrument({{.note = 1, .waveform = 3, .fx = {3, 4}, .fx_param = {uint8_t(start), 0}}});
    // At wave length 5 square positions are used unshifted, so the limits 10 and 20 appear as they
    // stand in the results.
    ins.wave_length = 5;
    ins.square_lower = 10;
    ins.square_upper = 20;
    ins.square_speed = 1;
    auto tune = one_voice(ins);
    std::vector<int> positions;
    for (int i = 0; i < frames; ++i) {
        run_ticks(*tune, 1);
        positions.push_back(tune->voices[0].square_pos);
    }
    return positions;
}

TEST(HvlVoice, SquareModulationBouncesBetweenItsLimits)
{
    EXPECT_EQ(square_positions(10, 13), (std::vector<int>{11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 19, 18, 17}));
    // From outside it slides in and passes the first limit it meets.
    EXPECT_EQ(square_positions(25, 18),
              (std::vector<int>{24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 11, 12, 13}));
}

TEST(HvlVoice, FilterSpeedSetsStepsPerUpdate)
{
    // All start at 32. Up to speed 3 or so the speed lowers the steps per frame: 0 gives five and
    // 2 gives three. In the fourth frame of speed 0 the five steps from 47 are 48, 49, 50, 49, 48,
    // so the turn happens inside the frame.
    const struct {
        uint8_t speed;
        std::vector<int> positions;
    } cases[] = {
        {0, {37, 42, 47, 48, 43}},  // five steps a frame, turning at 50
        {2, {35, 38, 41, 44, 47}},
        {5, {33, 33, 34, 34, 35}},  // one step every two frames
    };
    for (const auto &c : cases) {
        // Parameter 0x10 of command 4 switches the filter's modulation on, where 0 in the square
        // test switched the square's.
        fx::Instrument ins = list_instrument({{.note = 1, .fx = {4, 0}, .fx_param = {0x10, 0}}});
        ins.filter_lower = 10;
        ins.filter_upper = 50;
        ins.filter_speed = c.speed;
        auto tune = one_voice(ins);
        std::vector<int> positions;
        for (size_t i = 0; i < c.positions.size(); ++i) {
            run_ticks(*tune, 1);
            positions.push_back(tune->voices[0].filter_pos);
        }
        EXPECT_EQ(positions, c.positions) << "speed " << int{c.speed};
    }
}

TEST(HvlVoice, PeriodsFromNotesTransposesAndFixedNotes)
{
    // The note played is list note + track note - 1 + transpose: 1 + 37 - 1 = 37, with transpose
    // 12 it is 49, and with no list note 0 + 37 - 1 = 36. E1F takes 15 off the period 113 of note
    // 60 and E2F adds 15 to the 3424 of note 1, so both would leave the range.
    const struct {
        const char *what;
        fx::PerfEntry entry;
        fx::Row row;
        int8_t transpose;
        int period;
    } cases[] = {
        {"list note 1 plays the track note", {.note = 1}, {.note = 37, .instrument = 1}, 0, kPeriodTable[37]},
        {"transposed", {.note = 1}, {.note = 37, .instrument = 1}, 12, kPeriodTable[49]},
        {"fixed ignores track note and transpose",
         {.note = 25, .fixed = true},
         {.note = 37, .instrument = 1},
         12,
         kPeriodTable[25]},
        {"fixed ignores the slide",
         {.note = 25, .fixed = true},
         {.note = 37, .instrument = 1, .fx = 0xE, .fx_param = 0x25},
         0,
         kPeriodTable[25]},
        {"a list without notes plays a semitone low", {}, {.note = 37, .instrument = 1}, 0, kPeriodTable[36]},
        {"held at 113", {.note = 1}, {.note = 60, .instrument = 1, .fx = 0xE, .fx_param = 0x1F}, 0, 113},
        {"held at 3424", {.note = 1}, {.note = 1, .instrument = 1, .fx = 0xE, .fx_param = 0x2F}, 0, 3424},
    };
    for (const auto &c : cases) {
        auto tune = one_voice(list_instrument({c.entry}), c.row, c.transpose);
        ASSERT_TRUE(tune);
        run_ticks(*tune, 1);
        EXPECT_EQ(tune->voices[0].audio_period, c.period) << c.what;
    }
}

TEST(HvlVoice, ListSlidesAreHeldToThePlayableRange)
{
    // Command 1 lowers the period by 255 a frame and command 2 raises it. From 428 the upper limit
    // of 3424 is reached in the twelfth frame, so after 15 ticks both slides have been held at
    // their limits.
    for (uint8_t command : {1, 2}) {
        // The slide runs while the list waits on its entry.
        auto tune = one_voice(list_instrument({{.note = 1, .fx = {command, 0}, .fx_param = {0xFF, 0}}}, 40));
        ASSERT_TRUE(tune);
        run_ticks(*tune, 15);
        EXPECT_EQ(tune->voices[0].audio_period, command == 1 ? 113 : 3424);
    }
}

TEST(HvlVoice, EnvelopeAndVolumes)
{
    fx::Instrument ins = fx::sawtooth_instrument();
    ins.volume = 100;  // held to 64 by the first frame
    // The attack climbs to 80 in two frames (40, 80), the decay falls by 30 a frame (50, 20), the
    // sustain keeps 20 for one frame, and the release reaches 0 in one. The seventh tick shows
    // that the volume stays there.
    ins.attack_frames = 2;
    ins.attack_volume = 80;  // envelope volumes are not held
    ins.decay_frames = 2;
    ins.decay_volume = 20;
    ins.sustain_frames = 1;
    ins.release_frames = 1;
    ins.release_volume = 0;
    auto tune = one_voice(ins);
    ASSERT_TRUE(tune);
    std::vector<int> volumes;
    for (int i = 0; i < 7; ++i) {
        run_ticks(*tune, 1);
        volumes.push_back(tune->voices[0].audio_volume);
        EXPECT_EQ(tune->voices[0].note_max_volume, 64);
    }
    EXPECT_EQ(volumes, (std::vector<int>{40, 80, 50, 20, 20, 0, 0}));
}

// Fault: effect 9 on a voice that never had an instrument built its square
// from the filter set before the first.
TEST(HvlVoice, Effect9WithoutInstrumentUsesTheUnfilteredSquare)
{
    // The row has a note but no instrument number, so the voice keeps its initial wave length and
    // filter position, both 0.
    auto tune = one_voice(fx::sawtooth_instrument(), fx::Row{.note = 37, .fx = 0x9, .fx_param = 0x40});
    ASSERT_TRUE(tune);
    run_ticks(*tune, 1);
    const HvlVoice &voice = tune->voices[0];
    EXPECT_EQ(voice.waveform, 2);
    EXPECT_EQ(voice.filter_pos, 0);
    // square_pos 0x40 >> 5 = 2 at wave length 0: x = 2 << 5 = 64 -> 0, square 0, every 32nd byte.
    const int8_t *square = zb::hvl::HvlFilterSet(zb::hvl::kUnfilteredFilterPos) + zb::hvl::kSquaresOffset;
    // Wave length 0 means a wave of 4 bytes, which is why every 32nd of the square's 128 bytes is
    // taken.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(voice.square_buffer[i], square[i * 32]) << i;
}

TEST(HvlVoice, Effect9SwitchesATriangleToTheSquare)
{
    fx::Instrument ins = list_instrument({{.note = 1, .waveform = 1}});
    // Wave length 5 uses all 128 bytes, so the square is copied without skipping and can be
    // compared as one block.
    ins.wave_length = 5;
    auto tune = one_voice(ins, fx::Row{.note = 37, .instrument = 1, .fx = 0x9, .fx_param = 0x10});
    ASSERT_TRUE(tune);
    run_ticks(*tune, 1);
    const HvlVoice &voice = tune->voices[0];
    // A list entry counts waveforms from 1 and the voice from 0, so the square is 3 in a list and
    // 2 here.
    EXPECT_EQ(voice.waveform, 2);
    const int8_t *square = zb::hvl::HvlFilterSet(32) + zb::hvl::kSquaresOffset + 15 * 128;  // x = 16
    // The first comparison checks the square that was built, the second that it has replaced the
    // triangle in the buffer the voice plays from.
    EXPECT_EQ(memcmp(voice.square_buffer, square, 128), 0);
    EXPECT_EQ(memcmp(voice.voice_buffer, square, 128), 0);
}

TEST(HvlVoice, RingModulationStartsAndStops)
{
    auto tune = one_voice(list_instrument(
        {{.note = 1, .waveform = 2, .fx = {7, 0}, .fx_param = {0x8C, 0}}, {.fx = {8, 0}, .fx_param = {0, 0}}}, 2));
    ASSERT_TRUE(tune);
    run_ticks(*tune, 1);
    const HvlVoice &voice = tune->voices[0];
    ASSERT_EQ(voice.ring_mix, voice.ring_buffer);
    // The parameter 0x8C is 0x80 + 12. The 12 is taken relative to the track note like an ordinary
    // list note, 12 + 37 - 1 = 48.
    EXPECT_EQ(voice.ring_audio_period, kPeriodTable[12 + 37 - 1]);
    const int8_t *triangle = zb::hvl::HvlFilterSet(32) + zb::hvl::kWaveOffsets[3];
    EXPECT_EQ(memcmp(voice.ring_buffer, triangle, 32), 0);
    // The 32-byte triangle is repeated through the buffer, and 608 is where its twentieth copy
    // starts, ending at byte 640.
    EXPECT_EQ(memcmp(voice.ring_buffer + 608, triangle, 32), 0);
    // With a list speed of 2 the second entry is due in tick 3. Its command 8 with parameter 0
    // ends the ring modulation, which shows as a null ring_mix.
    run_ticks(*tune, 2);
    EXPECT_EQ(voice.ring_mix, nullptr);
}

TEST(HvlVoice, NoiseTakesANewStartEveryTick)
{
    auto tune = one_voice(list_instrument({{.note = 1, .waveform = 4}}));
    ASSERT_TRUE(tune);
    run_ticks(*tune, 1);
    // The start address is compared and not the bytes: a held noise note has to read from another
    // place each tick, or it would turn into a repeating tone.
    const int8_t *first = tune->voices[0].audio_source;
    run_ticks(*tune, 1);
    EXPECT_NE(tune->voices[0].audio_source, first);
}

}  // namespace
