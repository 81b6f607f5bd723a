// The sequencer on small tunes: jumps, the song's end, row effects, the
// instrument set-up and portamento.
#include <gtest/gtest.h>

#include "hvl_replayer.h"
#include "hvl_test_support.h"

namespace {

namespace fx = zb::fixtures::hvl;
using zb::hvl::HvlTune;
using zb::hvl::kPeriodTable;
using zb::hvl::test::parse;
using zb::hvl::test::run_ticks;

// Ticks per row in these tunes until an F effect changes it. Tick counts in the tests are rows
// times this number.
constexpr int kTempo = 6;

// `positions` positions of 16 rows; voice 0 plays track p + 1 at position
// p, whose rows are given per position (others empty).
fx::Tune song(int positions, const std::vector<std::vector<fx::Row>> &tracks = {})
{
    // Track 0 is left empty and each position has a track of its own, hence one track more than
    // positions. `tracks` must not hold more entries than `positions`, or the copy below would
    // write past the end. Track numbers are bytes, so 255 positions are the limit.
    fx::Tune tune;
    tune.track_length = 16;
    tune.tracks.assign(static_cast<size_t>(positions) + 1, {});
    for (size_t t = 0; t < tracks.size(); ++t)
        tune.tracks[t + 1] = tracks[t];
    for (int p = 0; p < positions; ++p) {
        fx::Position position;
        position.track[0] = static_cast<uint8_t>(p + 1);
        tune.positions.push_back(position);
    }
    tune.instruments = {fx::sawtooth_instrument()};
    return tune;
}

// Ticks until the current row has been played and the next one is due.
void finish_row(HvlTune &tune) { run_ticks(tune, kTempo); }

TEST(HvlSequencer, FourPositionsOfSixteenRowsEndAtTick384)
{
    auto tune = parse(song(4));
    ASSERT_TRUE(tune);
    // 4 x 16 x 6 = 384, so this stops one tick short. The end is noticed in the last tick of the
    // last row, not in the first tick after it.
    run_ticks(*tune, 383);
    EXPECT_FALSE(tune->song_ended);
    EXPECT_EQ(tune->current_position, 3);
    run_ticks(*tune, 1);
    EXPECT_TRUE(tune->song_ended);
    // At its end the song has already gone back to the restart position, so further ticks would
    // play on from there.
    EXPECT_EQ(tune->current_position, tune->restart);
}

TEST(HvlSequencer, Jumps)
{
    // In 002 then B05 the first effect supplies the hundreds: 2 x 100 + 5 = 205. D's digits are
    // read as decimal, so 0x12 is row 12 and 0x70 is row 70, which lies past the 64 rows and
    // becomes row 0. A jump from position 3 to position 3 counts as the song's end although play
    // stays there.
    const struct {
        const char *what;
        int positions;
        std::vector<fx::Row> row;  // the first row of position 0's track, unless `at` says otherwise
        int at_position;
        int position, row_after;
        bool ended;
    } cases[] = {
        {"B03 at position 3 jumps back and ends", 5, {fx::Row{.fx = 0xB, .fx_param = 0x03}}, 3, 3, 0, true},
        {"B02 at position 0 jumps forward", 5, {fx::Row{.fx = 0xB, .fx_param = 0x02}}, 0, 2, 0, false},
        {"002 then B05 reaches position 205",
         210,
         {fx::Row{.fx = 0x0, .fx_param = 2, .fxb = 0xB, .fxb_param = 5}},
         0,
         205,
         0,
         false},
        {"B beyond the song ends it at the restart", 5, {fx::Row{.fx = 0xB, .fx_param = 0x07}}, 0, 0, 0, true},
        {"two Bs on a row go beyond the song",
         5,
         {fx::Row{.fx = 0xB, .fx_param = 2, .fxb = 0xB, .fxb_param = 1}},
         0,
         0,
         0,
         true},
        {"D12 continues at row 12", 3, {fx::Row{.fx = 0xD, .fx_param = 0x12}}, 0, 1, 12, false},
        {"D70 continues at row 0", 3, {fx::Row{.fx = 0xD, .fx_param = 0x70}}, 0, 1, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fx::Tune source = song(c.positions);
        // Longer than the 16 rows song() sets, so that row 12 lies inside the track with room
        // after it, and the positions before at_position take 64 rows each.
        source.track_length = 64;
        source.tracks[static_cast<size_t>(c.at_position) + 1] = c.row;
        auto tune = parse(source);
        ASSERT_TRUE(tune);
        // For the case at position 3 this is 3 x 64 x 6 = 1152 ticks, which stops just before the
        // row under test is read. The two assertions after it make sure that the jump and the end
        // come from that row.
        run_ticks(*tune, c.at_position * 64 * kTempo);
        ASSERT_EQ(tune->current_position, c.at_position);
        ASSERT_FALSE(tune->song_ended);
        finish_row(*tune);
        EXPECT_EQ(tune->current_position, c.position);
        EXPECT_EQ(tune->row, c.row_after);
        EXPECT_EQ(tune->song_ended, c.ended);
    }
}

// Fault: D with a row equal to the track length made the next row be read
// outside the track, and from then on the row counter never met the end.
TEST(HvlSequencer, DToTheTrackLengthContinuesAtRowZero)
{
    // 0x16 read as decimal is row 16, while a track of 16 rows ends at row 15.
    auto tune = parse(song(3, {{fx::Row{.fx = 0xD, .fx_param = 0x16}}}));
    ASSERT_TRUE(tune);
    finish_row(*tune);
    EXPECT_EQ(tune->current_position, 1);
    EXPECT_EQ(tune->row, 0);
    // Positions 1 and 2 take 192 ticks from row 0, so the song ends here only if the row counter
    // came back to a value that meets the track's end.
    run_ticks(*tune, 2 * 16 * kTempo);
    EXPECT_TRUE(tune->song_ended);
}

TEST(HvlSequencer, F00FreezesTheRowsAndEndsTheSong)
{
    auto tune = parse(song(2, {{{}, fx::Row{.fx = 0xF, .fx_param = 0}}}));
    ASSERT_TRUE(tune);
    // The first row is empty and plays at the normal tempo. F00 sits on row 1, so the row counter
    // must still show 1 after 50 more ticks.
    finish_row(*tune);
    run_ticks(*tune, 50);
    EXPECT_TRUE(tune->song_ended);
    EXPECT_EQ(tune->tempo, 0);
    EXPECT_EQ(tune->row, 1);
    EXPECT_EQ(tune->current_position, 0);
}

TEST(HvlSequencer, VolumeEffects)
{
    // C up to 0x40 sets the note's volume. 0x45 falls between the ranges and changes nothing. 0x55
    // sets the master volume of both voices to 5, and 0xA5 that of its own voice only. EB5 takes 5
    // from 64 and leaves 59, while EA5 adds 5 and is held to 64.
    const struct {
        fx::Row row;
        int note_max_volume;
        int master_voice0, master_voice1;
    } cases[] = {
        {fx::Row{.fx = 0xC, .fx_param = 0x20}, 0x20, 64, 64}, {fx::Row{.fx = 0xC, .fx_param = 0x45}, 64, 64, 64},
        {fx::Row{.fx = 0xC, .fx_param = 0x55}, 64, 5, 5},     {fx::Row{.fx = 0xC, .fx_param = 0xA5}, 64, 5, 64},
        {fx::Row{.fx = 0xE, .fx_param = 0xB5}, 59, 64, 64},   {fx::Row{.fx = 0xE, .fx_param = 0xA5}, 64, 64, 64},
    };
    for (const auto &c : cases) {
        fx::Row row = c.row;
        // The note and instrument give voice 0 its full volume of 64 in the same tick, so the E
        // cases have a known value to start from.
        row.note = 37;
        row.instrument = 1;
        auto tune = parse(song(1, {{row}}));
        ASSERT_TRUE(tune);
        run_ticks(*tune, 1);
        SCOPED_TRACE(testing::Message() << "C/E param " << std::hex << int{c.row.fx_param});
        EXPECT_EQ(tune->voices[0].note_max_volume, c.note_max_volume);
        EXPECT_EQ(tune->voices[0].track_master_volume, c.master_voice0);
        EXPECT_EQ(tune->voices[1].track_master_volume, c.master_voice1);
    }
}

TEST(HvlSequencer, ToneportamentoGlidesWithoutRestartingTheNote)
{
    // Rows after the first keep the glide going with parameter 0.
    std::vector<fx::Row> rows(8, fx::Row{.fx = 3});
    rows[0] = fx::Row{.note = 37, .instrument = 1};
    rows[1] = fx::Row{.note = 49, .fx = 3, .fx_param = 8};
    auto tune = parse(song(1, {rows}));
    ASSERT_TRUE(tune);
    finish_row(*tune);
    // Remembered at the end of the first row: a restarted note would set the envelope back, and
    // the comparison one tick later would show it.
    int32_t adsr = tune->voices[0].adsr_volume;
    run_ticks(*tune, 1);
    const zb::hvl::HvlVoice &voice = tune->voices[0];
    EXPECT_EQ(voice.track_period, 37) << "the note is not started";
    EXPECT_EQ(voice.adsr_volume, adsr) << "nor is the envelope";
    // Slides are added to the period, and a higher note has a smaller period, so both the limit
    // and the steps of 8 are negative when gliding up.
    EXPECT_EQ(voice.slide_limit, -(kPeriodTable[37] - kPeriodTable[49]));
    EXPECT_EQ(voice.slide_period, -8);
    // An octave up halves the period of 428, a distance of 214 that 27 steps of 8 cover. The last
    // step would reach 216 and must stop at the limit. The 41 ticks since the glide began still
    // lie within rows 1 to 7, which keep it going.
    run_ticks(*tune, 40);
    EXPECT_EQ(voice.slide_period, voice.slide_limit) << "it stops at the note";
    EXPECT_EQ(voice.audio_period, kPeriodTable[49]);
}

// Fault: HVL notes are a whole byte and portamento looked note 200 up in a
// table of 61 periods.
TEST(HvlSequencer, ToneportamentoToANoteBeyondTheTableUsesTheHighestNote)
{
    auto tune = parse(song(1, {{fx::Row{.note = 37, .instrument = 1}, fx::Row{.note = 200, .fx = 3, .fx_param = 8}}}));
    ASSERT_TRUE(tune);
    run_ticks(*tune, kTempo + 1);
    // The table's 61 periods are numbered 0 to 60, so 60 is the highest note a glide can aim at.
    EXPECT_EQ(tune->voices[0].slide_limit, -(kPeriodTable[37] - kPeriodTable[60]));
}

TEST(HvlSequencer, NoteDelayRunsTheRowAgainAndNoteCutSilences)
{
    fx::Tune source = song(1, {{fx::Row{.note = 37, .instrument = 1, .fx = 0xE, .fx_param = 0xD3}}});
    source.instruments[0].attack_frames = 2;  // 32 after one frame, 64 after two
    auto tune = parse(source);
    ASSERT_TRUE(tune);
    // ED3 holds the row back for three ticks. The two-frame attack is finished by then, and the
    // volume stands at 64, kept with eight fraction bits as 64 x 256. The fourth tick runs the row
    // again, and one frame of attack gives 32.
    run_ticks(*tune, 3);
    EXPECT_TRUE(tune->voices[0].note_delay_on);
    EXPECT_EQ(tune->voices[0].adsr_volume, 64 * 256);
    run_ticks(*tune, 1);
    EXPECT_FALSE(tune->voices[0].note_delay_on);
    EXPECT_EQ(tune->voices[0].adsr_volume, 32 * 256) << "the row ran again and restarted the envelope";

    tune = parse(song(1, {{fx::Row{.note = 37, .instrument = 1, .fx = 0xE, .fx_param = 0xC2}}}));
    ASSERT_TRUE(tune);
    // EC2 cuts at tick 2 counted from 0, which is the third tick run: two ticks leave the volume
    // alone and the third clears it.
    run_ticks(*tune, 2);
    EXPECT_EQ(tune->voices[0].note_max_volume, 64);
    run_ticks(*tune, 1);
    EXPECT_EQ(tune->voices[0].note_max_volume, 0);
    EXPECT_EQ(tune->voices[0].audio_volume, 0);
}

TEST(HvlSequencer, AnInstrumentAboveTheCountIsIgnored)
{
    auto tune = parse(song(1, {{fx::Row{.note = 37, .instrument = 1}, fx::Row{.note = 25, .instrument = 9}}}));
    ASSERT_TRUE(tune);
    run_ticks(*tune, kTempo + 1);
    // Instruments are numbered from 1, so the tune's only one is element 1. The note of the second
    // row is still taken, and just its instrument number 9 is passed over.
    EXPECT_EQ(tune->voices[0].instrument, &tune->instruments[1]);
    EXPECT_EQ(tune->voices[0].track_period, 25);
}

TEST(HvlSequencer, SubsongStartsAndRefusals)
{
    fx::Tune source = song(3);
    // Here number n takes entry n - 1 of the list, so 1 starts at position 2 and 2 at position 1.
    // The plug-in's message counts the main song as 1 and is therefore one higher.
    source.subsongs = {2, 1};
    auto tune = parse(source);
    ASSERT_TRUE(tune);
    EXPECT_TRUE(zb::hvl::HvlSubsongStart(*tune, 1));
    EXPECT_EQ(tune->current_position, 2);
    // Some ticks are played first so that the zero expected in ticks_played shows a reset and not
    // just an unused counter.
    run_ticks(*tune, 10);
    EXPECT_TRUE(zb::hvl::HvlSubsongStart(*tune, 2));
    EXPECT_EQ(tune->current_position, 1);
    EXPECT_EQ(tune->ticks_played, 0);
    EXPECT_EQ(tune->voices[0].track_master_volume, 64);
    EXPECT_FALSE(zb::hvl::HvlSubsongStart(*tune, 3));
    EXPECT_FALSE(zb::hvl::HvlSubsongStart(*tune, -1));
    EXPECT_EQ(tune->subsong_index, 2) << "a refused start changes nothing";
}

}  // namespace
