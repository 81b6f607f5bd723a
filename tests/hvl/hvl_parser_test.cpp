// The image parser: both layouts field by field, the limits it refuses,
// every cut-short image, the values it holds in range, and the corpus tunes,
// whose bodies must end exactly where their name areas start.
#include <gtest/gtest.h>

#include <string>

#include <functional>

#include "hvl_parser.h"
#include "hvl_tables.h"
#include "hvl_test_support.h"
#include "platform/testing.h"
#include "support/corpus.h"
#include "support/exact_image.h"

namespace {

namespace fx = zb::fixtures::hvl;
namespace hooks = zb::platform::testing;
using zb::fixtures::Bytes;
using zb::hvl::test::parse;

// Two positions over tracks 1 and 2, one instrument with a two-entry list,
// two sub-songs.
fx::Tune two_position_tune(bool ahx)
{
    // The same musical content is built for either layout, so one set of expected values can check
    // both. Tests change single fields of it to reach one rule at a time.
    fx::Tune tune;
    tune.ahx = ahx;
    tune.name = "Two positions";
    tune.speed_multiplier = 2;
    tune.restart = 1;
    tune.track_length = 4;
    // Track 0 is left out of the image, yet positions still refer to it; the parser has to supply
    // it as an empty track.
    tune.skip_track0 = true;
    tune.subsongs = {1, 0};
    tune.tracks = {{},
                   {fx::Row{.note = 13, .instrument = 1, .fx = 0xC, .fx_param = 0x20}, {}, fx::Row{.note = 60}},
                   {{}, fx::Row{.instrument = 1, .fx = 0xF, .fx_param = 3}}};
    fx::Position a, b;
    a.track = {1, 2, 0, 2};
    // The negative transpose shows whether the stored byte is read as signed.
    a.transpose = {0, -5, 0, 12};
    b.track = {2, 1, 1, 0};
    tune.positions = {a, b};
    fx::Instrument ins;
    ins.name = "Lead";
    ins.volume = 50;
    ins.wave_length = 4;
    // The lower limit is deliberately above the upper one: the parser must pass both on as stored,
    // without sorting them.
    ins.filter_lower = 100;
    ins.filter_upper = 40;
    ins.filter_speed = 0x25;
    ins.square_lower = 16;
    ins.square_upper = 48;
    ins.square_speed = 3;
    ins.vibrato_delay = 5;
    ins.vibrato_speed = 7;
    ins.vibrato_depth = 9;
    ins.hard_cut_release = true;
    ins.hard_cut_release_frames = 5;
    ins.attack_frames = 2;
    ins.attack_volume = 60;
    ins.decay_frames = 3;
    ins.decay_volume = 30;
    ins.sustain_frames = 4;
    ins.release_frames = 5;
    ins.release_volume = 10;
    ins.perf_speed = 2;
    // Effects 12 and 15 must come out as these numbers from both layouts, whatever form each uses
    // to store them.
    ins.perf = {fx::PerfEntry{.note = 25, .waveform = 3, .fixed = true, .fx = {12, 15}, .fx_param = {0x20, 4}},
                fx::PerfEntry{.note = 0, .waveform = 0, .fx = {4, 1}, .fx_param = {0, 0x11}}};
    tune.instruments = {ins};
    return tune;
}

TEST(HvlParser, ReadsEveryFieldOfBothLayouts)
{
    for (bool ahx : {false, true}) {
        SCOPED_TRACE(ahx ? "AHX" : "HVL");
        fx::Tune source = two_position_tune(ahx);
        zb::test::ExactImage image(fx::image(source));
        size_t body_end = 0;
        // The parser is called directly here because the test needs body_end, so the tables are
        // built by hand first.
        zb::hvl::HvlBuildTables();
        zb::hvl::HvlTune *raw =
            zb::hvl::HvlParseImage(image.data(), image.size(), 4, 44100, zb::hvl::test::exec(), &body_end);
        // The owner takes the raw pointer before any check, so a failed assertion that leaves the
        // test still frees the tune.
        zb::hvl::test::TunePtr tune(raw);
        ASSERT_TRUE(tune);
        // The body must end exactly where the names begin. A miscounted row or instrument entry
        // would shift this offset even if the fields checked below happened to agree.
        EXPECT_EQ(body_end, fx::name_offset(source));
        EXPECT_STREQ(tune->name, "Two positions");
        EXPECT_EQ(tune->channels, 4);
        EXPECT_EQ(tune->speed_multiplier, 2);
        EXPECT_EQ(tune->restart, 1);
        EXPECT_EQ(tune->position_count, 2);
        EXPECT_EQ(tune->track_length, 4);
        // This is the highest track number, not the number of tracks: tracks 0, 1 and 2 can all be
        // used.
        EXPECT_EQ(tune->track_count, 2);
        EXPECT_EQ(tune->subsong_count, 2);
        EXPECT_EQ(tune->subsongs[0], 1);
        // 256 stands for a gain of one, since the mixer multiplies by it and shifts right by 8.
        EXPECT_EQ(tune->mix_gain, 256);
        EXPECT_EQ(tune->positions[0].transpose[1], -5);
        EXPECT_EQ(tune->positions[0].transpose[3], 12);
        EXPECT_EQ(tune->positions[1].track[0], 2);

        const zb::hvl::HvlStep &first = tune->tracks[1][0];
        EXPECT_EQ(first.note, 13);
        EXPECT_EQ(first.instrument, 1);
        EXPECT_EQ(first.fx, 0xC);
        EXPECT_EQ(first.fx_param, 0x20);
        EXPECT_EQ(tune->tracks[1][2].note, 60);
        EXPECT_EQ(tune->tracks[2][1].fx, 0xF);
        EXPECT_EQ(tune->tracks[0][0].note, 0) << "track 0 is not stored";

        // Instruments are numbered from 1, as rows refer to them, so the source's first instrument
        // is found at index 1.
        const zb::hvl::HvlInstrument &ins = tune->instruments[1];
        EXPECT_STREQ(ins.name, "Lead");
        EXPECT_EQ(ins.volume, 50);
        EXPECT_EQ(ins.wave_length, 4);
        EXPECT_EQ(ins.filter_lower, 100);
        EXPECT_EQ(ins.filter_upper, 40);
        EXPECT_EQ(ins.filter_speed, 0x25);
        EXPECT_EQ(ins.square_lower, 16);
        EXPECT_EQ(ins.square_upper, 48);
        EXPECT_EQ(ins.square_speed, 3);
        EXPECT_EQ(ins.vibrato_delay, 5);
        EXPECT_EQ(ins.vibrato_speed, 7);
        EXPECT_EQ(ins.vibrato_depth, 9);
        EXPECT_EQ(ins.hard_cut_release, 1);
        EXPECT_EQ(ins.hard_cut_release_frames, 5);
        EXPECT_EQ(ins.attack_frames, 2);
        EXPECT_EQ(ins.attack_volume, 60);
        EXPECT_EQ(ins.decay_frames, 3);
        EXPECT_EQ(ins.decay_volume, 30);
        EXPECT_EQ(ins.sustain_frames, 4);
        EXPECT_EQ(ins.release_frames, 5);
        EXPECT_EQ(ins.release_volume, 10);
        EXPECT_EQ(ins.perf_speed, 2);
        // The length is asserted, not just expected, because the entries are read right after it.
        ASSERT_EQ(ins.perf_length, 2);
        const zb::hvl::HvlPListEntry &e = ins.perf_entries[0];
        EXPECT_EQ(e.note, 25);
        EXPECT_EQ(e.waveform, 3);
        EXPECT_EQ(e.fixed, 1);
        EXPECT_EQ(e.fx[0], 12);
        EXPECT_EQ(e.fx[1], 15);
        EXPECT_EQ(e.fx_param[0], 0x20);
        EXPECT_EQ(e.fx_param[1], 4);
        EXPECT_EQ(ins.perf_entries[1].fx[0], 4);
        EXPECT_EQ(ins.perf_entries[1].fx[1], 1);
        EXPECT_EQ(ins.perf_entries[1].fx_param[1], 0x11);
    }
}

// Covers what the shared tune leaves at its defaults: 16 channels, a stored gain and stereo
// setting, a stored track 0 and the second effect column of a row.
TEST(HvlParser, HvlHeaderFields)
{
    fx::Tune source = two_position_tune(false);
    source.channels = 16;
    source.mix_gain = 50;
    source.default_stereo = 2;
    source.skip_track0 = false;
    source.tracks[0] = {fx::Row{.note = 7, .fx = 0xA, .fx_param = 0x12, .fxb = 0x4, .fxb_param = 0x45}};
    auto tune = parse(source);
    ASSERT_TRUE(tune);
    EXPECT_EQ(tune->channels, 16);
    // The file holds a percentage and the tune a factor in 256ths: 50 becomes 50 * 256 / 100 =
    // 128.
    EXPECT_EQ(tune->mix_gain, 50 * 256 / 100);
    EXPECT_EQ(tune->default_stereo, 2);
    EXPECT_EQ(tune->default_pan_left, 64);
    EXPECT_EQ(tune->default_pan_right, 193);
    const zb::hvl::HvlStep &row = tune->tracks[0][0];
    EXPECT_EQ(row.note, 7);
    EXPECT_EQ(row.fx, 0xA);
    EXPECT_EQ(row.fx_param, 0x12);
    EXPECT_EQ(row.fxb, 0x4);
    EXPECT_EQ(row.fxb_param, 0x45);
    // Voices pan left, right, right, left in every group of four.
    EXPECT_EQ(tune->voices[0].pan, 64);
    EXPECT_EQ(tune->voices[1].pan, 193);
    EXPECT_EQ(tune->voices[2].pan, 193);
    EXPECT_EQ(tune->voices[3].pan, 64);
    // Voice 4 starts the next group of four, so it is back on the left like voice 0.
    EXPECT_EQ(tune->voices[4].pan, 64);
}

// For this layout the stereo setting comes from the caller's argument, and the gain follows from
// it. The percentages are turned into 256ths with integer division: 71 gives 181, 85 gives 217 and
// 100 gives 256.
TEST(HvlParser, AhxGainAndPansComeFromTheDefaultStereo)
{
    fx::Tune source = two_position_tune(true);
    source.version = 2;
    const int gains[5] = {71, 72, 76, 85, 100};
    for (int stereo = 0; stereo <= 4; ++stereo) {
        auto tune = parse(fx::image(source), stereo);
        ASSERT_TRUE(tune) << "version 2 loads";
        EXPECT_EQ(tune->mix_gain, gains[stereo] * 256 / 100);
        EXPECT_EQ(tune->default_stereo, stereo);
    }
}

// Two different rules apply. A restart past the end is held to the last position, while a sub-song
// start past the end goes back to position 0.
TEST(HvlParser, PositionsAndStartsAreHeldInsideTheSong)
{
    for (bool ahx : {false, true}) {
        fx::Tune source = two_position_tune(ahx);
        // The added positions are copies of the first, so they refer only to tracks that exist.
        // With 200 positions the last valid index is 199.
        source.positions.resize(200, source.positions[0]);
        source.restart = 300;
        source.subsongs = {200, 199, 1000};
        auto tune = parse(source);
        ASSERT_TRUE(tune);
        // 300 is cut to 199.
        EXPECT_EQ(tune->restart, 199);
        EXPECT_EQ(tune->subsongs[0], 0) << "a start at the position count";
        EXPECT_EQ(tune->subsongs[1], 199);
        EXPECT_EQ(tune->subsongs[2], 0);
    }
}

// Fault: wave lengths 6 and 7, list waves 5 to 7 and default stereo above 4
// used to index past their tables.
TEST(HvlParser, OutOfRangeFieldsAreHeldToTheirTables)
{
    // The limits differ in kind: stereo 9 and wave length 7 are held to their highest values, 4
    // and 5, but list waves 5 and 7 become 0 instead of the nearest valid wave.
    fx::Tune source = two_position_tune(false);
    source.default_stereo = 9;
    source.instruments[0].wave_length = 7;
    source.instruments[0].perf = {fx::PerfEntry{.waveform = 5}, fx::PerfEntry{.waveform = 7}};
    auto tune = parse(source);
    ASSERT_TRUE(tune);
    EXPECT_EQ(tune->default_stereo, 4);
    EXPECT_EQ(tune->default_pan_left, 0);
    EXPECT_EQ(tune->instruments[1].wave_length, 5);
    EXPECT_EQ(tune->instruments[1].perf_entries[0].waveform, 0);
    EXPECT_EQ(tune->instruments[1].perf_entries[1].waveform, 0);
}

// Each case starts from a fresh valid tune and changes it just enough to be refused, so the
// message belongs to that change.
TEST(HvlParser, RefusesWhatItCannotPlay)
{
    hooks::capture_debug_output(true);
    // The message is compared whole. When positions, rows or instruments exceed their limits, a
    // line with those three counts in that order comes before the refusal; the other cases print
    // the refusal alone.
    struct Case {
        const char *what;
        std::function<void(fx::Tune &)> change;
        const char *message;
    };
    const Case cases[] = {
        {"HVL version 1", [](fx::Tune &t) { t.version = 1; }, "Invalid file.\n"},
        {"AHX version 3", [](fx::Tune &t) { t.ahx = true, t.version = 3; }, "Invalid file.\n"},
        {"no positions", [](fx::Tune &t) { t.positions.clear(); }, "Invalid file.\n"},
        {"17 channels", [](fx::Tune &t) { t.channels = 17; }, "Invalid file.\n"},
        {"1001 positions", [](fx::Tune &t) { t.positions.resize(1001), t.track_length = 64, t.instruments.resize(3); },
         "1001,64,3\nInvalid file.\n"},
        {"65 rows", [](fx::Tune &t) { t.track_length = 65; }, "2,65,1\nInvalid file.\n"},
        {"65 instruments", [](fx::Tune &t) { t.instruments.resize(65); }, "2,4,65\nInvalid file.\n"},
    };
    // Counted once around all cases, so a block left behind by any of them shows in the comparison
    // at the end.
    size_t before = hooks::outstanding_allocations();
    for (const Case &c : cases) {
        fx::Tune source = two_position_tune(false);
        c.change(source);
        EXPECT_FALSE(parse(source)) << c.what;
        EXPECT_EQ(hooks::take_debug_output(), c.message) << c.what;
    }
    // A near miss: the first two letters agree with the THX mark that AHX files start with.
    Bytes junk = {'T', 'H', 'I', 'S', 0, 0};
    EXPECT_FALSE(parse(junk));
    EXPECT_EQ(hooks::take_debug_output(), "Invalid file.\n");
    EXPECT_EQ(hooks::outstanding_allocations(), before);
    hooks::capture_debug_output(false);
}

// Fault: the counts were trusted, so an image cut anywhere in its body was
// read past its end.
TEST(HvlParser, EveryCutShortBodyIsRefused)
{
    // Refused images print messages, so the output is captured and later thrown away; only the
    // refusals matter here.
    hooks::capture_debug_output(true);
    for (bool ahx : {false, true}) {
        fx::Tune source = two_position_tune(ahx);
        Bytes image = fx::image(source);
        size_t body = fx::name_offset(source);
        // Runs from an empty image up to one byte short of the full body, so the cut falls inside
        // every header field, position, row and instrument in turn.
        for (size_t length = 0; length < body; ++length) {
            Bytes cut(image.begin(), image.begin() + static_cast<long>(length));
            EXPECT_FALSE(parse(cut)) << (ahx ? "AHX" : "HVL") << " cut at " << length;
        }
        // The whole body with nothing after it must load: missing names are no reason to refuse a
        // tune.
        EXPECT_TRUE(parse(Bytes(image.begin(), image.begin() + static_cast<long>(body)))) << "without names";
    }
    hooks::take_debug_output();
    hooks::capture_debug_output(false);
}

TEST(HvlParser, NamesEndAtTheImageAndAreCut)
{
    fx::Tune source = two_position_tune(false);
    // Only 127 characters are kept, but the parser must still step over all 200. Otherwise the
    // rest of the song name would be taken for the first instrument's name.
    source.name = std::string(200, 'n');
    // A second instrument makes its name the last in the image, so the byte removed below is that
    // name's terminator.
    source.instruments.push_back(source.instruments[0]);
    Bytes image = fx::image(source);
    image.resize(image.size() - 1);  // the last name loses its NUL
    auto tune = parse(image);
    ASSERT_TRUE(tune);
    EXPECT_EQ(std::string(tune->name), std::string(127, 'n'));
    EXPECT_STREQ(tune->instruments[1].name, "Lead");
    EXPECT_STREQ(tune->instruments[2].name, "Lead") << "a name without its NUL ends at the image's end";

    image.resize(fx::name_offset(source) + 10);  // the name area stops inside the song name
    // Assigning the new tune frees the earlier one.
    tune = parse(image);
    ASSERT_TRUE(tune);
    // The ten characters that are left have no NUL, so the image's end has to stop the copy.
    EXPECT_EQ(std::string(tune->name), std::string(10, 'n'));
    EXPECT_STREQ(tune->instruments[1].name, "") << "names past the image are empty";
}

// Checks the parser's own count of the body against an offset stored in each file, so a wrong
// entry size shows up on real tunes without a list of expected values.
TEST(HvlParser, CorpusBodiesEndWhereTheirNameAreasStart)
{
    std::vector<std::string> files = zb::test::corpus_files("hvl");
    if (files.empty()) {
        ZB_REQUIRE_CORPUS_FILE(zb::test::corpus_dir() + "/hvl");
        GTEST_SKIP() << "SKIPPED: no HVL corpus tunes";
    }
    zb::hvl::HvlBuildTables();
    for (const std::string &path : files) {
        FILE *file = fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr) << path;
        Bytes read(1 << 20);
        // The buffer shrinks to the bytes really read, since the parser takes its limit from this
        // size. Reading stops at 1 MiB.
        read.resize(fread(read.data(), 1, read.size(), file));
        fclose(file);
        zb::test::ExactImage image(read);
        size_t body_end = 0;
        zb::hvl::test::TunePtr tune(
            zb::hvl::HvlParseImage(image.data(), image.size(), 4, 44100, zb::hvl::test::exec(), &body_end));
        ASSERT_TRUE(tune) << path;
        // Bytes 4 and 5 hold the name offset with the high byte first: 0x12 and 0x34 mean 0x1234,
        // or 4660.
        EXPECT_EQ(body_end, size_t{image.data()[4]} << 8 | image.data()[5]) << path;
        EXPECT_NE(tune->name[0], 0) << path;
    }
}

}  // namespace
