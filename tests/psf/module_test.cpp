// ZBPSF.bin as the player meets it: through the ZB_PSF bridge, in a player
// folder of its own, and through zbplay.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "fixtures/psf_fixture.h"
#include "host/plugin_set.h"
#include "host/stream.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "psf_test_support.h"
#include "support/audio.h"
#include "support/corpus.h"
#include "support/run.h"
#include "support/test_paths.h"
#include "support/watchdog.h"

namespace {

using zb::fixtures::psf::driver_song;
using zb::fixtures::psf::DriverSong;
using zb::test::psf::write_scratch;
namespace testing_hooks = zb::platform::testing;

// The plugin set is loaded once and shared by the suite, while the allocation count is taken anew
// for each test. TearDown compares against that baseline, so a test has to give back whatever its
// streams took. Streams held in local variables are destroyed before TearDown runs, even when an
// ASSERT leaves the test early.
class PsfModule : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Assigned before the load, so TearDownTestSuite frees the set after a failed load as
        // well.
        plugins_ = new zb::host::PluginSet;
        std::string error;
        ASSERT_TRUE(plugins_->load(std::string(ZB_PSF_PLAYER) + "/Plugins", zb::host::kDefaultHostVersion, error))
            << error;
    }
    static void TearDownTestSuite()
    {
        delete plugins_;
        plugins_ = nullptr;
    }
    void SetUp() override
    {
        zb::platform::set_progdir(ZB_PSF_PLAYER);
        testing_hooks::capture_debug_output(true);
        // Taken after the plugins are loaded: what the set itself holds belongs to the baseline
        // and does not count as left over.
        allocations_ = testing_hooks::outstanding_allocations();
    }
    void TearDown() override
    {
        // The counts are read before reset(), so they show the state the test left behind.
        EXPECT_EQ(testing_hooks::outstanding_allocations(), allocations_) << "allocations left";
        EXPECT_EQ(testing_hooks::live_processes(), 0u);
        EXPECT_EQ(testing_hooks::module_copies(), 0u);
        testing_hooks::reset();
        testing_hooks::take_debug_output();
        testing_hooks::capture_debug_output(false);
        zb::platform::set_progdir(zb::test::progdir());
    }

    // Answers nullptr when the open is refused. The failed Stream is destroyed on that return, so
    // a refused open must leave no allocations either; the error text is dropped.
    std::unique_ptr<zb::host::Stream> open(const std::string &path)
    {
        auto stream = std::make_unique<zb::host::Stream>(*plugins_->find("PSF"));
        std::string error;
        if (!stream->open(path, 1, error))
            return nullptr;
        return stream;
    }

    // Decodes until the stream's 0 or `max_frames`.
    static std::vector<int16_t> decode(zb::host::Stream &stream, size_t max_frames = SIZE_MAX)
    {
        std::vector<int16_t> samples;
        // Two samples make a frame. The limit is tested before each call, so the last call may
        // carry the result past max_frames; callers that pass a limit check with >= or compare a
        // prefix.
        while (samples.size() / 2 < max_frames && stream.decode(samples) > 0) {
        }
        return samples;
    }

    static zb::host::PluginSet *plugins_;
    size_t allocations_ = 0;
};

zb::host::PluginSet *PsfModule::plugins_ = nullptr;

// One second and a half second of fade give 1500 ms, which is 66150 frames at 44100 Hz.
const DriverSong kSong = {.voices = 2,
                          .tags = "title=Tone\ngame=Fixture\ngenre=Test\ncomment=made here\n"
                                  "length=0:01\nfade=0.5\n"};

TEST_F(PsfModule, ReportsTheRecordAndPlaysTheSongAgainAfterItsEnd)
{
    zb::test::Watchdog watchdog(120, "PSF stream");
    auto stream = open(write_scratch("tone.psf", driver_song(kSong)));
    ASSERT_NE(stream, nullptr);
    const Zumbra &block = stream->block();
    // The title joins the game and title tags.
    EXPECT_STREQ(block.title, "Fixture: Tone");
    EXPECT_STREQ(block.genre, "Test");
    EXPECT_STREQ(block.comment, "made here");
    EXPECT_EQ(block.play_time_ms, 1500u);
    EXPECT_EQ(block.frequency, 44100u);
    std::vector<int16_t> first = decode(*stream);
    EXPECT_EQ(first.size(), 66150u * 2) << "the song gives exactly its end position";
    EXPECT_GT(zb::test::rms(zb::test::channel(first, 2, 0)), 500.0);
    // The decode above stopped on the stream's 0. Decoding on without a new open starts the song
    // from its beginning.
    std::vector<int16_t> again = decode(*stream, 20000);
    ASSERT_GE(again.size(), 20000u * 2);
    // 40000 samples are the 20000 frames asked for; the ASSERT before it keeps the iterators
    // within `again`.
    EXPECT_TRUE(std::equal(again.begin(), again.begin() + 40000, first.begin()))
        << "a restart plays as the first start";
    stream->close();
}

// Closes one stream that was never decoded and one that gave a single answer, so the stop comes
// while the song is far from its end. TearDown then checks that no process or memory remains.
TEST_F(PsfModule, StopWhileTheModuleWaits)
{
    zb::test::Watchdog watchdog(60, "PSF stop");
    auto stream = open(write_scratch("tone.psf", driver_song(kSong)));
    ASSERT_NE(stream, nullptr);
    stream->close();
    stream = open(write_scratch("tone.psf", driver_song(kSong)));
    ASSERT_NE(stream, nullptr);
    std::vector<int16_t> samples;
    stream->decode(samples);
    stream->close();
}

TEST_F(PsfModule, RefusedFileFailsTheOpen)
{
    zb::fixtures::Bytes bytes = driver_song(kSong);
    // Byte 3 follows the "PSF" signature and holds the version; this console's files carry 1.
    bytes[3] = 2;
    EXPECT_EQ(open(write_scratch("wrong.psf", bytes)), nullptr);
    // The library named in the tag is never written to the scratch folder.
    EXPECT_EQ(open(write_scratch("missing.psf", driver_song({.tags = "_lib=absent.psflib\n"}))), nullptr);
    // One library is missing at a time and is put back before the next pass. The song itself is
    // the one that opens in the other tests, so only the library can cause the refusal.
    for (const char *library : {"newlib.library", "dos.library"}) {
        testing_hooks::set_library_missing(library, true);
        EXPECT_EQ(open(write_scratch("tone.psf", driver_song(kSong))), nullptr) << "without " << library;
        testing_hooks::set_library_missing(library, false);
    }
}

// Each allocation of the open (the bridge's and the module's) fails in turn;
// the open fails or plays, and nothing is left behind either way.
TEST_F(PsfModule, EveryAllocationFailingInTurn)
{
    zb::test::Watchdog watchdog(300, "PSF allocations");
    std::string path = write_scratch("tone.psf", driver_song(kSong));
    size_t failed_opens = 0;
    bool last_opened = false;
    // The failing allocation moves one further each pass. Once nth is beyond what the open needs,
    // the open succeeds and the failure can only hit the decode or nothing at all.
    for (size_t nth = 1; nth <= 60; ++nth) {
        testing_hooks::fail_allocation(nth);
        auto stream = open(path);
        // Overwritten each pass, so after the loop it holds the result for nth = 60.
        last_opened = stream != nullptr;
        if (stream) {
            std::vector<int16_t> samples;
            stream->decode(samples);
            stream->close();
        } else {
            ++failed_opens;
        }
        // Zero turns the failure off before the checks and the next pass.
        testing_hooks::fail_allocation(0);
        // A stream that opened is closed here but not yet destroyed, so close() alone must have
        // returned everything.
        EXPECT_EQ(testing_hooks::outstanding_allocations(), allocations_) << "after failing allocation " << nth;
        EXPECT_EQ(testing_hooks::live_processes(), 0u) << "after failing allocation " << nth;
    }
    // Guards against a hook that fails nothing, with which every pass would simply play.
    EXPECT_GT(failed_opens, 10u);
    EXPECT_TRUE(last_opened) << "the open needs fewer than 60 allocations";
}

TEST_F(PsfModule, FileRemovedBeforeTheRestartAnswersNothingUntilTheStop)
{
    zb::test::Watchdog watchdog(60, "PSF removed file");
    std::string path = write_scratch("short.psf", driver_song({.tags = "length=0:00.2\n"}));
    auto stream = open(path);
    ASSERT_NE(stream, nullptr);
    // The module reloads as soon as it has answered the end, so the file
    // goes while the song still plays from memory.
    std::filesystem::remove(path);
    // 0.2 s x 44100 = 8820 frames, with no fade tag to add to them.
    EXPECT_EQ(decode(*stream).size(), 8820u * 2);
    std::vector<int16_t> samples;
    // The reload has failed by now. Each further call must answer 0 at once instead of waiting for
    // a song that cannot start; the watchdog catches a hang.
    EXPECT_EQ(stream->decode(samples), 0);
    EXPECT_EQ(stream->decode(samples), 0);
    stream->close();
    EXPECT_NE(testing_hooks::take_debug_output().find("failed to load"), std::string::npos);
}

TEST_F(PsfModule, TwoStreamsAtOnceEqualEachAlone)
{
    zb::test::Watchdog watchdog(120, "PSF two streams");
    std::string low = write_scratch("low.psf", driver_song({.pitch = 0x0800, .tags = "length=0:00.5\n"}));
    std::string high =
        write_scratch("high.psf", driver_song({.pitch = 0x1400, .reverb = true, .tags = "length=0:00.5\n"}));
    // Each song is first decoded with no other stream open, as the reference for the interleaved
    // run.
    auto alone_low = open(low);
    ASSERT_NE(alone_low, nullptr);
    std::vector<int16_t> expected_low = decode(*alone_low);
    alone_low->close();
    auto alone_high = open(high);
    ASSERT_NE(alone_high, nullptr);
    std::vector<int16_t> expected_high = decode(*alone_high);
    alone_high->close();

    auto a = open(low);
    auto b = open(high);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    std::vector<int16_t> got_low, got_high;
    // A stream that has answered 0 must not be asked again: the next call would restart its song
    // and append it to the result. The two may end after different numbers of calls, hence a flag
    // for each.
    bool more_a = true, more_b = true;
    while (more_a || more_b) {
        if (more_a)
            more_a = a->decode(got_low) > 0;
        if (more_b)
            more_b = b->decode(got_high) > 0;
    }
    a->close();
    b->close();
    EXPECT_EQ(got_low, expected_low);
    EXPECT_EQ(got_high, expected_high);
    // If both songs sounded the same, a mix-up between the streams would go unnoticed.
    EXPECT_NE(expected_low, expected_high);
}

// Fault: a minipsf and its _lib side by side in `Disc 1: Live/` failed to
// open, the library's path cut at the folder's ':'. Such a pair plays, by a
// name relative to the current folder and by an absolute one, as a pair of
// plain names in a plain folder does.
TEST_F(PsfModule, AMinipsfFindsItsLibraryInAFolderWithAColon)
{
    zb::test::Watchdog watchdog(120, "minipsf");
    namespace fs = std::filesystem;
    std::string folder = zb::test::psf::test_folder();
    zb::test::CurrentFolder here(folder);
    // The song's own program is a single zero, so the driver that plays has to come from the
    // library.
    zb::fixtures::psf::Executable tiny = {.text_address = 0x80180000, .text = {0}};
    const struct {
        const char *dir, *library, *song;
    } pairs[] = {{"plain", "driver.psflib", "song.minipsf"},
                 {"Disc 1: Live", "Art: driver.psflib", "Art: song.minipsf"}};
    for (const auto &pair : pairs) {
        // write_scratch() does not create folders. The relative name lands in the test's folder
        // because that is the current one.
        fs::create_directories(pair.dir);
        // The library has no tags; length and fade come from the song that names it.
        write_scratch(std::string(pair.dir) + "/" + pair.library, driver_song({.voices = 2, .tags = ""}));
        write_scratch(
            std::string(pair.dir) + "/" + pair.song,
            zb::fixtures::psf::psf_file_of(tiny, "_lib=" + std::string(pair.library) + "\nlength=0:01\nfade=0\n"));
    }
    auto plain = open("plain/song.minipsf");
    ASSERT_NE(plain, nullptr);
    std::vector<int16_t> expected = decode(*plain);
    plain->close();
    // One second without fade. A fixed size also keeps the comparisons below from passing on empty
    // output.
    ASSERT_EQ(expected.size(), 44100u * 2);
    for (const std::string &name :
         {std::string("Disc 1: Live/Art: song.minipsf"), folder + "/Disc 1: Live/Art: song.minipsf"}) {
        SCOPED_TRACE(name);
        auto stream = open(name);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(decode(*stream), expected);
        stream->close();
    }
}

TEST_F(PsfModule, ZbplayWritesTheToneAtItsPitchAndLength)
{
    std::string input =
        write_scratch("tone.psf", driver_song({.pitch = 0x1000, .tags = "length=0:02\nfade=0\ntitle=Tone\n"}));
    std::string output = zb::test::psf::test_folder() + "/tone.wav";
    // The fixture's program folder holds for this process, so zbplay gets its own on the command
    // line.
    zb::test::RunResult result =
        zb::test::run({zb::test::zbplay(), "--progdir", ZB_PSF_PLAYER, input, "-o", output, "-q"});
    ASSERT_EQ(result.exit_code, 0) << result.out;
    zb::test::Wav wav;
    ASSERT_TRUE(zb::test::read_wav(output, wav));
    EXPECT_EQ(wav.rate, 44100u);
    EXPECT_EQ(wav.frames(), 88200u);
    // One 28-sample cycle per block at pitch 0x1000.
    std::vector<double> left = zb::test::channel(wav.samples, 2, 0);
    // Drops the first tenth of a second, so the note's start does not blur the measurement.
    left.erase(left.begin(), left.begin() + 4410);
    // 44100 / 28 = 1575 Hz.
    EXPECT_NEAR(zb::test::dominant_frequency(left, 44100), 44100.0 / 28, 5.0);
}

TEST_F(PsfModule, CorpusFilesPlay)
{
    for (const std::string &path : zb::test::corpus_files("psf")) {
        // Libraries lie beside the songs that use them and are not songs to open on their own.
        if (path.size() >= 7 && path.compare(path.size() - 7, 7, ".psflib") == 0)
            continue;
        SCOPED_TRACE(path);
        zb::test::Watchdog watchdog(120, "PSF corpus " + path);
        auto stream = open(path);
        ASSERT_NE(stream, nullptr);
        EXPECT_GT(stream->block().play_time_ms, 60000u);
        std::vector<int16_t> samples = decode(*stream, 44100 * 3);
        EXPECT_GE(samples.size(), 44100u * 3 * 2);
        std::vector<double> tail = zb::test::channel(samples, 2, 0);
        // Half of the three seconds is cut away, so a quiet opening does not fail the file.
        tail.erase(tail.begin(), tail.begin() + static_cast<long>(tail.size() / 2));
        EXPECT_GT(zb::test::rms(tail), 100.0) << "sound after the first second and a half";
        stream->close();
    }
    ZB_REQUIRE_CORPUS(!zb::test::corpus_files("psf").empty(), "psf files");
}

}  // namespace
