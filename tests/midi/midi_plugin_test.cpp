// The MIDI plug-in through the host: songs that the fixture writer makes come
// out at their pitch and length, half a second per call, with their texts;
// seeking, two streams at once, the configuration lookup and the corpus.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fixtures/midi_file.h"
#include "host/stream.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "support/audio.h"
#include "support/corpus.h"
#include "support/plugin_stream.h"
#include "support/run.h"
#include "support/test_paths.h"

namespace {

namespace hooks = zb::platform::testing;
using zb::fixtures::Bytes;
using zb::test::play;
using zb::test::Played;
namespace songs = zb::fixtures::midi;

constexpr uint32_t kRate = 44100;
constexpr int32_t kFramesPerCall = 22050;

// The plug-in finds its configuration in the player's folder, which is the
// build's; it is announced when the build's plug-ins are first loaded.
const zb::host::Plugin &midi()
{
    zb::platform::set_progdir(zb::test::progdir());
    return zb::test::built_plugin("ZB_MIDI.zbplug");
}

std::string midi_file(const Bytes &bytes, const std::string &name = "song.mid")
{
    return zb::test::scratch_file(name, bytes);
}

// Root mean square of frames [from, to) of the left channel.
double level(const Played &played, size_t from, size_t to)
{
    std::vector<double> left = zb::test::channel(played.samples, 2, 0);
    return zb::test::rms(
        std::vector<double>(left.begin() + static_cast<long>(from), left.begin() + static_cast<long>(to)));
}

class MidiPlugin : public ::testing::Test {
protected:
    void SetUp() override { midi(); }
    void TearDown() override { hooks::reset(); }
};

// Two notes at once, A4 on a channel panned hard left and E5 on one panned
// hard right: each side carries its own.
TEST_F(MidiPlugin, PannedNotesComeOutOnTheirSides)
{
    constexpr uint8_t kPan = 10;
    Bytes body = {0, 0xC0, 0, 0, 0xC1, 0, 0, 0xB0, kPan, 0, 0, 0xB1, kPan, 127, 0, 0x90, 69, 100, 0, 0x91, 76, 100};
    zb::fixtures::midi::put_vlq(body, zb::fixtures::midi::kTicksPerSecond);
    body.insert(body.end(), {0x90, 69, 0, 0, 0x91, 76, 0, 0, 0xFF, 0x2F, 0});
    Played played =
        play(midi(), midi_file(zb::fixtures::midi::file_with_track_body(body, zb::fixtures::midi::kDivision)));
    ASSERT_TRUE(played.opened);
    ASSERT_EQ(played.kept_channels, 2u);
    // 440 and 659.3 Hz: channel_tone_hz's 440 and 660 within a per cent.
    zb::test::expect_channel_tones(played.samples, 2, played.rate, 440, 0.01);
}

TEST_F(MidiPlugin, AnnounceNeedsTheConfigurationAndRecognition)
{
    const zb::host::Plugin &p = midi();
    EXPECT_NE(p.iface->AnnouncePlayer(p.iface, 8200), nullptr);
    // No configuration in the current folder nor in the player's: nothing.
    zb::platform::set_progdir(zb::test::scratch_dir());
    EXPECT_EQ(p.iface->AnnouncePlayer(p.iface, 8200), nullptr);
    zb::platform::set_progdir(zb::test::progdir());

    struct Case {
        const char *name;
        std::string header;
        uint32_t answer;
    } const cases[] = {
        {"at the start", std::string("MThd\0\0\0\x06", 8), 1},
        {"within 18 bytes", "RIFF....RMIDdaMThd", 1},
        {"one byte too far", "RIFF....RMIDdatMThd", 0},
        {"a zero byte in front", std::string("RIFF\0\0\0\0MThd", 12), 0},
        {"cut by header_len", "MTh", 0},
    };
    for (const Case &c : cases) {
        auto *header = reinterpret_cast<const uint8_t *>(c.header.data());
        EXPECT_EQ(zb::test::test_header(p.iface, "x.mid", header, static_cast<uint32_t>(c.header.size()), 0), c.answer)
            << c.name;
    }
    EXPECT_EQ(p.iface->TestPlayer(p.iface, "x.mid", nullptr, 0, 0), 0u);
}

// One A4 on the acoustic piano from 0.5 s to 1.5 s: silence before the
// note-on, sound during it, its fundamental at 440 Hz; the reported length
// is the fixture's own (1.5 s), and the decode gives as many frames, half a
// second per call, fewer on the last.
TEST_F(MidiPlugin, NoteAtItsPitchAndSongAtItsLength)
{
    Played played = play(midi(), midi_file(zb::fixtures::midi::single_note(0, 69, 0.5, 1.5)));
    ASSERT_TRUE(played.opened);
    EXPECT_EQ(played.rate, kRate);
    EXPECT_EQ(played.channels, 2u);
    EXPECT_NEAR(played.play_time_ms, 1500.0, 5);
    ASSERT_EQ(played.slices.size(), 3u);
    EXPECT_EQ(played.slices[0], kFramesPerCall);
    EXPECT_EQ(played.slices[1], kFramesPerCall);
    EXPECT_LE(played.slices[2], kFramesPerCall);
    EXPECT_NEAR(static_cast<double>(played.frames()), played.play_time_ms * 44.1, 44.1 * 5);

    EXPECT_LT(level(played, 0, 22000), 1.0);
    EXPECT_GT(level(played, 24000, 60000), 300.0);
    std::vector<double> left = zb::test::channel(played.samples, 2, 0);
    std::vector<double> note(left.begin() + 24000, left.begin() + 24000 + 32768);
    EXPECT_NEAR(zb::test::dominant_frequency(note, kRate), 440.0, 4.4);
}

TEST_F(MidiPlugin, TextsFromTheEvents)
{
    zb::host::Stream stream(midi());
    std::string error;
    ASSERT_TRUE(
        stream.open(midi_file(zb::fixtures::midi::single_note(0, 60, 0, 0.2, "A title", "(c) An artist")), 1, error))
        << error;
    EXPECT_STREQ(stream.block().title, "A title");
    EXPECT_STREQ(stream.block().artist, "(c) An artist");
    EXPECT_STREQ(stream.block().genre, "Midi");
    stream.close();

    // Without the events: empty title and artist; album and comment, which
    // the format does not have, stay as they were.
    const zb::host::Plugin &p = midi();
    Zumbra block{};
    block.open_mode = 1;
    strcpy(block.title, "old");
    strcpy(block.album, "kept album");
    strcpy(block.comment, "kept comment");
    std::string path = midi_file(zb::fixtures::midi::single_note(0, 60, 0, 0.2));
    ASSERT_EQ(p.iface->InitPlayer(p.iface, &block, 0), 1u);
    ASSERT_EQ(p.iface->OpenPlayer(p.iface, path.c_str(), &block), 1u);
    EXPECT_STREQ(block.title, "");
    EXPECT_STREQ(block.artist, "");
    EXPECT_STREQ(block.genre, "Midi");
    EXPECT_STREQ(block.album, "kept album");
    EXPECT_STREQ(block.comment, "kept comment");
    EXPECT_EQ(block.subsong, 1u);
    EXPECT_EQ(block.pcm_right, block.pcm_buffer + 2);
    p.iface->ClosePlayer(p.iface, &block);
}

// The synthesiser renders the same song the same way every time; a seek to
// 2 s then gives what a straight decode gives from 2 s on, and a seek past
// the end ends the song at the next decode (the synthesiser itself would go
// back to the start).
TEST_F(MidiPlugin, SeekMatchesStraightDecode)
{
    // Notes of 0.4 s every 1.2 s, and the target 0.4 s into a rest, past the
    // piano's release: nothing sounds across it.
    zb::fixtures::midi::Track track;
    track.program(0, 0);
    for (uint8_t key : {60, 64, 67, 72})
        track.note_on(0, key).wait(384).note_off(0, key).wait(768);
    std::string path = midi_file(zb::fixtures::midi::file(0, zb::fixtures::midi::kDivision, {track}));
    Played first = play(midi(), path);
    Played again = play(midi(), path);
    ASSERT_TRUE(first.opened);
    ASSERT_TRUE(first.samples == again.samples);

    Played sought = play(midi(), path, 2);
    EXPECT_EQ(sought.seek_result, 2);
    ASSERT_EQ(sought.frames(), first.frames() - 2 * kRate);
    EXPECT_TRUE(std::equal(sought.samples.begin(), sought.samples.end(), first.samples.begin() + 2 * kRate * 2));

    Played past = play(midi(), path, 60);
    EXPECT_EQ(past.seek_result, 60);
    EXPECT_EQ(past.frames(), 0u);
}

// Fault 4: two streams at once each render what each renders alone.
TEST_F(MidiPlugin, TwoStreamsAtOnce)
{
    std::string a = midi_file(zb::fixtures::midi::single_note(0, 69, 0, 1.2), "a.mid");
    std::string b = midi_file(zb::fixtures::midi::demo_scale(), "b.mid");
    Played alone_a = play(midi(), a), alone_b = play(midi(), b);
    zb::host::Stream stream_a(midi()), stream_b(midi());
    std::string error;
    ASSERT_TRUE(stream_a.open(a, 1, error)) << error;
    ASSERT_TRUE(stream_b.open(b, 1, error)) << error;
    std::vector<int16_t> together_a, together_b;
    bool more_a = true, more_b = true;
    while (more_a || more_b) {
        more_a = more_a && stream_a.decode(together_a) > 0;
        more_b = more_b && stream_b.decode(together_b) > 0;
    }
    EXPECT_TRUE(together_a == alone_a.samples);
    EXPECT_TRUE(together_b == alone_b.samples);
}

// Fault 2: the length in milliseconds is computed from the sample count in
// 64 bits: three hours (476 million samples) are 10800000 ms.
TEST_F(MidiPlugin, LongSongLength)
{
    zb::host::Stream stream(midi());
    std::string error;
    ASSERT_TRUE(stream.open(midi_file(zb::fixtures::midi::single_note(0, 60, 0, 10800)), 1, error)) << error;
    EXPECT_NEAR(stream.block().play_time_ms, 10'800'000.0, 10);
}

// Fault 5: files the synthesiser refuses, or cut short, are refused with
// everything released or end; a failed allocation at init releases it all.
TEST_F(MidiPlugin, RefusedFilesReleaseEverything)
{
    Bytes song = zb::fixtures::midi::demo_scale();
    Bytes cut(song.begin(), song.begin() + static_cast<long>(song.size() / 2));
    Bytes long_track = song;
    long_track[18] = 0x7F;
    Bytes header_only(song.begin(), song.begin() + 14);
    size_t before = hooks::outstanding_allocations();
    for (const Bytes &bytes : {cut, long_track, header_only}) {
        Played played = play(midi(), midi_file(bytes, "bad.mid"));
        EXPECT_LE(played.frames(), 5u * kRate);
        EXPECT_EQ(hooks::outstanding_allocations(), before);
    }
    EXPECT_FALSE(play(midi(), zb::test::scratch_dir() + "/missing.mid").opened);
    EXPECT_EQ(hooks::outstanding_allocations(), before);

    const zb::host::Plugin &p = midi();
    for (size_t nth : {1, 2}) {
        Zumbra block{};
        hooks::fail_allocation(nth);
        EXPECT_EQ(p.iface->InitPlayer(p.iface, &block, 0), 0u);
        EXPECT_EQ(block.plugin_data, nullptr);
        EXPECT_EQ(block.pcm_buffer, nullptr);
        EXPECT_EQ(hooks::outstanding_allocations(), before);
    }
}

// Fault: a track damaged inside an event sent the synthesiser past the
// song's bytes (the 126-byte file crashed it inside its open). Each track of
// the table plays its half-second note, up to the damage, and the tracks
// damaged from their first event are refused with everything released.
TEST_F(MidiPlugin, DamagedTracksPlayUpToTheirDamage)
{
    size_t before = hooks::outstanding_allocations();
    for (const songs::DamagedTrack &track : songs::damaged_tracks()) {
        SCOPED_TRACE(track.name);
        Played played = play(midi(), midi_file(songs::file_with_track_body(track.body, songs::kDivision)));
        EXPECT_EQ(played.opened, track.whole_events > 0);
        if (played.opened) {
            EXPECT_NEAR(played.play_time_ms, 500.0, 5);
            EXPECT_NEAR(static_cast<double>(played.frames()), kRate / 2.0, 44.1 * 5);
            EXPECT_GT(level(played, 2000, 20000), 300.0);
        }
        EXPECT_EQ(hooks::outstanding_allocations(), before);
    }
    EXPECT_FALSE(play(midi(), midi_file(songs::overrunning_track_file())).opened);
    EXPECT_EQ(hooks::outstanding_allocations(), before);
}

// Fault: the synthesiser's copy of a song was freed right after its open
// while the synthesiser went on reading it; a player that opens many files
// in one process met another file's freed song. Damaged and whole songs,
// opened and closed one after another and two at a time, sound the same
// every time (the memcheck pass runs this test too).
TEST_F(MidiPlugin, ManyFilesInOneProcess)
{
    std::vector<std::string> paths = {midi_file(songs::demo_scale(), "scale.mid"),
                                      midi_file(songs::overrunning_track_file(), "overrun.mid")};
    for (const songs::DamagedTrack &track : songs::damaged_tracks())
        paths.push_back(midi_file(songs::file_with_track_body(track.body, songs::kDivision),
                                  "damaged" + std::to_string(paths.size()) + ".mid"));
    std::vector<Played> first;
    for (const std::string &path : paths)
        first.push_back(play(midi(), path));
    size_t before = hooks::outstanding_allocations();
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < paths.size(); ++i) {
            // The previous file stays open while this one opens and plays.
            zb::host::Stream previous(midi());
            std::string error;
            bool previous_opened = previous.open(paths[(i + paths.size() - 1) % paths.size()], 1, error);
            Played played = play(midi(), paths[i]);
            EXPECT_EQ(played.opened, first[i].opened) << paths[i];
            EXPECT_TRUE(played.samples == first[i].samples) << paths[i];
            if (previous_opened) {
                std::vector<int16_t> samples;
                previous.decode(samples);
            }
        }
    }
    EXPECT_EQ(hooks::outstanding_allocations(), before);
}

// Every corpus file plays to its end (as many frames as its length), not
// silent, with its texts; the damaged ones are refused or play up to their
// damage.
TEST_F(MidiPlugin, CorpusFilesPlayWithTheirTexts)
{
    std::optional<std::vector<zb::test::ManifestEntry>> entries = zb::test::manifest_entries("midi");
    ZB_REQUIRE_CORPUS(entries.has_value(), "the manifest");
    for (const auto &[file, path, line] : *entries) {
        SCOPED_TRACE(path);
        ZB_REQUIRE_CORPUS_FILE(path);
        // The long one (six minutes of every instrument) is played by zbplay
        // below; its length alone is checked here.
        bool damaged = line.find("corrupt") != std::string::npos || line.find("not a MIDI") != std::string::npos ||
                       line.find("empty track") != std::string::npos;
        zb::host::Stream stream(midi());
        std::string error;
        bool opened = stream.open(path, 1, error);
        if (damaged) {
            // The file that lacks its last byte, inside its End-of-Track
            // event, plays its whole scale of eight half-second notes.
            if (line.find("missing byte") != std::string::npos) {
                EXPECT_TRUE(opened) << error;
                EXPECT_NEAR(stream.block().play_time_ms, 4000.0, 5);
            }
            continue;
        }
        ASSERT_TRUE(opened) << error;
        bool has_text = line.find("meta01(text)=0") == std::string::npos;
        bool has_copyright = line.find("02(copyright)=0") == std::string::npos;
        EXPECT_EQ(stream.block().title[0] != 0, has_text);
        EXPECT_EQ(stream.block().artist[0] != 0, has_copyright);
        uint32_t play_time_ms = stream.block().play_time_ms;
        std::vector<int16_t> samples;
        size_t frames = 0;
        double energy = 0;
        while (int32_t got = stream.decode(samples)) {
            frames += static_cast<size_t>(got);
            for (int16_t s : samples)
                energy += static_cast<double>(s) * s;
            samples.clear();
        }
        EXPECT_NEAR(static_cast<double>(frames), play_time_ms * 44.1, 44.1 * 5);
        // The karaoke song plays a vibraphone (program 11), which Debian's
        // freepats does not have: it is silent with this patch set.
        if (file.find("karaoke") == std::string::npos) {
            EXPECT_GT(energy, 0);
        }
    }
    EXPECT_FALSE(entries->empty());
}

// Fault 1: zbplay plays a song with its texts, and seeks, from a current
// folder that is not the player's: the configuration is found in the
// player's folder. One in the current folder is looked at first.
TEST_F(MidiPlugin, ConfigurationFromTheCurrentFolderThenThePlayers)
{
    std::string dir = zb::test::scratch_dir();
    std::string path = dir + "/scale.mid";
    ASSERT_TRUE(zb::fixtures::write_file(path, zb::fixtures::midi::demo_scale()));
    auto run_in = [&](const std::string &folder, zb::test::Wav &wav) {
        zb::test::RunResult result = zb::test::run(
            {"/bin/sh", "-c", "cd '" + folder + "' && '" + zb::test::zbplay() + "' '" + path + "' -o out.wav -s 1"});
        EXPECT_TRUE(zb::test::read_wav(folder + "/out.wav", wav)) << result.out;
        return result;
    };
    zb::test::Wav played;
    zb::test::RunResult elsewhere = run_in(dir, played);
    ASSERT_EQ(elsewhere.exit_code, 0) << elsewhere.out;
    EXPECT_NE(elsewhere.out.find("ZB_MIDI.zbplug"), std::string::npos) << elsewhere.out;
    EXPECT_NE(elsewhere.out.find("Demo scale"), std::string::npos) << elsewhere.out;
    EXPECT_EQ(played.frames(), 3 * kRate - 1);
    EXPECT_GT(*std::max_element(played.samples.begin(), played.samples.end()), 1000);

    // A folder with a configuration of its own that names no patches: it is
    // the one read, and the song is silent.
    std::string own = zb::test::scratch_dir();
    std::filesystem::create_directories(own + "/Plugins/data/timidity");
    std::ofstream(own + "/Plugins/data/timidity/timidity.cfg") << "dir " << own << "\n";
    zb::test::Wav silent;
    zb::test::RunResult here = run_in(own, silent);
    ASSERT_EQ(here.exit_code, 0) << here.out;
    EXPECT_EQ(silent.frames(), 3 * kRate - 1);
    EXPECT_EQ(*std::max_element(silent.samples.begin(), silent.samples.end()), 0);
}

}  // namespace
