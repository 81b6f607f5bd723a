// A seek plays what the whole decode plays from where it lands, in the
// players whose sound depends on what came before: YM register dumps (the
// chip's registers, the envelope, running effects), CYM and GYM dumps (the
// FM chips' instruments and notes) and MIDI songs (notes, programs,
// controllers). Each row decodes a file whole and after a seek and compares
// the two from the landing point: sample for sample, or, where the chips
// restart without the phases of the whole decode, by level.
//
// Fault: a YM dump lost the envelope shape written before the target and
// played 1.9 to 3.2 dB quieter for as long as it ran; a GYM or CYM seek ran
// none of the writes it skipped, so the chips kept the instruments they had
// (none, right after the open), and a GYM seek landed two frames early; a
// MIDI seek silenced the note that starts at the second asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/gym_fixture.h"
#include "fixtures/midi_file.h"
#include "host/stream.h"
#include "platform/platform.h"
#include "support/corpus.h"
#include "support/plugin_stream.h"
#include "support/test_paths.h"

namespace {

namespace gym = zb::fixtures::gym;

struct Decoded {
    int32_t seek_result = 0;
    uint32_t per_second = 0;  // samples of all channels in a second
    std::vector<int16_t> samples;
};

// Opens `path` as the player does, seeks to `seconds` when given, and
// decodes until `wanted_seconds` of sound are there or the stream ends.
Decoded decode(const std::string &plugin_file, const std::string &path, std::optional<uint32_t> seconds,
               uint32_t wanted_seconds)
{
    const zb::host::Plugin &plugin = zb::test::built_plugin(plugin_file);
    zb::host::Stream stream(plugin);
    std::string error;
    Decoded decoded;
    if (!stream.open(path, plugin.descriptor->flags >> 8, error)) {
        ADD_FAILURE() << path << ": " << error;
        return decoded;
    }
    decoded.per_second = stream.block().frequency * stream.block().channel_count;
    if (seconds)
        decoded.seek_result = stream.seek(*seconds);
    while (decoded.samples.size() < size_t{wanted_seconds} * decoded.per_second && stream.decode(decoded.samples) > 0) {
    }
    stream.close();
    return decoded;
}

double level_db(const int16_t *samples, size_t n)
{
    double sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += double(samples[i]) * samples[i];
    return 10 * std::log10(std::max(sum / double(std::max<size_t>(n, 1)), 1e-9) / (32768.0 * 32768.0));
}

// A CYM tune whose voice is set up once, then made 12 dB quieter at 1 s: a
// seek to 3 s that skips the writes before it is silent, or loud.
zb::fixtures::Bytes cym_voice_turned_down()
{
    gym::CymStream s;
    s.tone(0, 0x4A).wait(30).write(0x78, 0x10).write(0x28, 0x5A).wait(240);
    return s.bytes();
}

enum class Match {
    Samples,  // sample for sample from the settling point on
    Level,    // the same level, within `tolerance_db`, in every window
};

// A MIDI song whose voices are set up once: strings from the start, at a
// volume set at 3.5 s, hold a note from 4 s across the landing at 5 s; an
// organ, its program set at 4.5 s, starts a note at 5.000 s.
zb::fixtures::Bytes midi_held_and_starting()
{
    namespace midi = zb::fixtures::midi;
    constexpr uint32_t kSecond = 2 * midi::kDivision;  // at the default 120 beats a minute
    midi::Track track;
    track.program(0, 48).wait(kSecond * 7 / 2).controller(0, 7, 80).wait(kSecond / 2).note_on(0, 60);
    track.wait(kSecond / 2).program(1, 19).wait(kSecond / 2).note_on(1, 67);
    track.wait(kSecond * 3 / 2).note_off(0, 60).note_off(1, 67).wait(kSecond / 2);
    return midi::file(0, midi::kDivision, {track});
}

struct Row {
    const char *plugin;
    std::string file;  // under the corpus folder, or a fixture's name
    uint32_t seconds;
    double settle;  // seconds after the landing in which the seek may differ
    Match match;
    double window = 0;  // seconds, for Match::Level
    double tolerance_db = 0;
    zb::fixtures::Bytes fixture = {};  // empty for a corpus file
};

void PrintTo(const Row &row, std::ostream *out) { *out << row.file << " -s " << row.seconds; }

class SeekState : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override { zb::platform::set_progdir(zb::test::progdir()); }
};

// Seconds compared after the settling time, at most.
constexpr uint32_t kCompared = 4;

TEST_P(SeekState, PlaysWhatTheWholeDecodePlaysFromTheLanding)
{
    const Row &row = GetParam();
    std::string path =
        row.fixture.empty() ? zb::test::corpus_dir() + "/" + row.file : zb::test::scratch_file(row.file, row.fixture);
    ZB_REQUIRE_CORPUS_FILE(path);
    auto wanted = static_cast<uint32_t>(std::ceil(row.settle)) + kCompared;
    Decoded whole = decode(row.plugin, path, {}, row.seconds + wanted);
    Decoded sought = decode(row.plugin, path, row.seconds, wanted);
    ASSERT_EQ(sought.seek_result, int32_t(row.seconds));

    // Samples in `seconds`, an even count: whole stereo frames.
    auto samples = [&](double seconds) {
        auto n = static_cast<size_t>(seconds * whole.per_second);
        return n - n % 2;
    };
    size_t landing = size_t{row.seconds} * whole.per_second;
    size_t from = samples(row.settle);
    ASSERT_GT(whole.samples.size(), landing);
    size_t n = std::min(whole.samples.size() - landing, sought.samples.size());
    ASSERT_GE(n, from + samples(1)) << "too little sound after the landing";
    const int16_t *expected = whole.samples.data() + landing;
    const int16_t *got = sought.samples.data();

    if (row.match == Match::Samples) {
        auto [e, g] = std::mismatch(expected + from, expected + n, got + from);
        EXPECT_EQ(e, expected + n) << "first difference " << double(e - expected) / whole.per_second
                                   << " s after the landing";
        return;
    }
    size_t window = samples(row.window);
    ASSERT_GE(n, from + window) << "too little sound for a window";
    for (size_t at = from; at + window <= n; at += window) {
        double want = level_db(expected + at, window);
        EXPECT_GT(want, -60) << "the whole decode sounds";
        EXPECT_NEAR(level_db(got + at, window), want, row.tolerance_db)
            << double(at) / whole.per_second << " s after the landing";
    }
}

// Over four seconds: the YM chip's voices sum to a level that depends on
// their phases, and the phases on where the decode calls fell (a frame plays
// at the start of the call that completes its period), so the same notes
// wander by up to 1.6 dB over half a second. The unit tests of the song
// compare its seeks sample for sample.
constexpr double kYmWindow = kCompared;

std::vector<Row> rows()
{
    return {
        // YM dumps replay the frames before the target unheard.
        {"ZB_YM.zbplug", "ym/simondotm_Androids_unpacked.ym", 20, 0, Match::Level, kYmWindow,
         0.5},  // YM6, envelope shape written once
        {"ZB_YM.zbplug", "ym/ymrs_Synthdream3.ym", 6, 0, Match::Level, kYmWindow, 0.5},  // YM5 with 4-bit digidrums
        {"ZB_YM.zbplug", "ym/ymrs_W2_5_Secret_Dungeons.ym", 12, 0, Match::Level, kYmWindow, 0.5},  // YM6 with digidrums
        {"ZB_YM.zbplug", "ym/ymrs_DragonflightTemple.ym", 30, 0, Match::Level, kYmWindow,
         0.5},                                                                           // YM2 with built-in drums
        {"ZB_YM.zbplug", "ym/ymrs_Rickd2_2.ym", 5, 0, Match::Level, kYmWindow, 0.5},     // YM3
        {"ZB_YM.zbplug", "ym/ymrs_Powrdrift2.ym", 9, 0, Match::Level, kYmWindow, 0.5},   // YM3b
        {"ZB_YM.zbplug", "ym/zxtune_Kurztech.ym", 60, 0, Match::Level, kYmWindow, 0.5},  // YM5 at a 1.79 MHz clock
        // GYM and CYM: the chips restart and take the skipped writes without
        // rendering; the notes sounding at the landing start afresh and
        // settle within half a second.
        {"ZB_YMAmp.zbplug", "gym/zxtune_Batman_gymx.gym", 26, 0.5, Match::Level, 0.5, 0.1},
        {"ZB_YMAmp.zbplug", "gym/zxtune_TheLionKing_gymx.gym", 40, 0.5, Match::Level, 0.5, 0.1},
        {"ZB_YMAmp.zbplug", "turned_down.cym", 3, 0, Match::Level, 0.5, 0.1, cym_voice_turned_down()},
        // MIDI: the notes that start at or after the landing, with the
        // programs and controllers before them; the notes held across it too
        // when they started within two seconds before it.
        {"ZB_MIDI.zbplug", "held_and_starting.mid", 5, 0, Match::Samples, 0, 0, midi_held_and_starting()},
        {"ZB_MIDI.zbplug", "midi/jazz_test-c-major-scale.mid", 1, 0, Match::Samples},  // a note starts at 1.000 s
        {"ZB_MIDI.zbplug", "midi/mutagen_sample.mid", 20, 0, Match::Samples},
        {"ZB_MIDI.zbplug", "midi/mutagen_sample.mid", 52, 0, Match::Samples},
        {"ZB_MIDI.zbplug", "midi/mutagen_sample.mid", 90, 0, Match::Samples},
        {"ZB_MIDI.zbplug", "midi/jazz_test-all-gm-sounds.mid", 30, 0, Match::Samples},
    };
}

std::string row_name(const ::testing::TestParamInfo<Row> &info)
{
    std::string file = info.param.file.substr(info.param.file.rfind('/') + 1);
    std::string name = file.substr(0, file.rfind('.')) + "_at_" + std::to_string(info.param.seconds);
    for (char &c : name)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Rows, SeekState, ::testing::ValuesIn(rows()), row_name);

}  // namespace
