// ZB_HVL through the player stand-in: descriptor and test, what open writes,
// the tune's length at every speed, sub-song messages, failed opens, and a
// tone of known pitch and level through zbplay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "fixtures/hvl_fixture.h"
#include "host/stream.h"
#include "platform/testing.h"
#include "support/audio.h"
#include "support/plugin_stream.h"
#include "support/run.h"
#include "support/test_paths.h"

namespace {

namespace fx = zb::fixtures::hvl;
namespace hooks = zb::platform::testing;
using zb::fixtures::Bytes;

// Half a second at 44100 Hz, the most one decode call returns in these tests. The 338688 frames of
// the plain tune therefore take fifteen full calls and a last one of 7938.
constexpr int32_t kFramesPerCall = 22050;
// The result that marks the end of a tune. It goes with a decode that returned 0 frames and is
// told apart from other results through last_result.
constexpr int32_t kTuneEnded = -6;

const zb::host::Plugin &hvl() { return zb::test::built_plugin("ZB_HVL.zbplug"); }

class HvlPlugin : public ::testing::Test {
protected:
    // Loading the plug-ins allocates: done before any test counts allocations.
    static void SetUpTestSuite() { hvl(); }
    void SetUp() override { hooks::capture_debug_output(true); }
    // The captured text is taken while capture is still on, and reset comes last so that an
    // allocation set to fail in one test cannot strike in the next.
    void TearDown() override
    {
        hooks::take_debug_output();
        hooks::capture_debug_output(false);
        hooks::reset();
    }

    static ZBPlugIFace *iface() { return hvl().iface; }

    // A failed write is reported with EXPECT because gtest's fatal ASSERT needs a function
    // returning void. The path is returned all the same, so the open that follows fails too.
    std::string write(const Bytes &bytes, const std::string &name = "tune.hvl")
    {
        std::string path = dir_ + "/" + name;
        EXPECT_TRUE(zb::fixtures::write_file(path, bytes));
        return path;
    }

    // Decodes until the stream ends; returns the frames and keeps the last
    // result.
    static int64_t play_to_end(zb::host::Stream &stream, std::vector<int16_t> *samples = nullptr)
    {
        std::vector<int16_t> scratch;
        int64_t frames = 0;
        // The limit of 1000 calls keeps a stream that never ends from hanging the run; the longest
        // tune played here needs seventeen, the last of them returning 0. Only the scratch vector
        // is emptied between calls, while a caller's vector is handed on as it stands.
        for (int call = 0; call < 1000; ++call) {
            scratch.clear();
            int32_t got = stream.decode(samples ? *samples : scratch);
            if (got <= 0)
                break;
            frames += got;
        }
        return frames;
    }

    std::string dir_ = zb::test::scratch_dir();
};

// Four positions of 16 rows: 384 ticks at tempo 6.
fx::Tune four_positions(int speed_multiplier = 1)
{
    // The square matters to the test that counts zero samples: its bytes are -128 or 127, so a
    // held note gives no zeros of its own. A sawtooth or triangle could pass through zero and
    // spoil that count.
    fx::Instrument square = fx::sawtooth_instrument(5);
    square.perf[0].waveform = 3;
    fx::Tune tune = fx::held_note_tune(4, 37, square);
    tune.speed_multiplier = speed_multiplier;
    return tune;
}

// Fault: the test read 11 header bytes whatever header_len said.
TEST_F(HvlPlugin, TestLooksForTheMagicInTheBytesItIsGiven)
{
    // A magic counts at offset 0 or offset 8 and nowhere else: the cases at offsets 4 and 9 are
    // refused. With length 10 the magic at 8 is cut after two letters and must not be accepted
    // either.
    const struct {
        const char *header;
        uint32_t length;
        uint32_t answer;
    } cases[] = {
        {"HVL\0", 4, 1},         {"THX\1", 4, 1},        {"abcdefghHVL", 11, 1},
        {"abcdefghHVL", 10, 0},  {"abcdefghTHX", 11, 1}, {"ab\0dTHX", 7, 0},
        {"abcdefghiHVL", 12, 0}, {"HV", 2, 0},           {"RIFF....WAVE", 12, 0},
    };
    for (const auto &c : cases) {
        // Bytes past the length are made to look like a magic.
        uint8_t header[32];
        // For the "HV" case the filler leaves an 'L' in byte 2, so code that read three bytes in
        // spite of the length of 2 would see a whole HVL. The case is copied by length because
        // some headers hold a zero byte.
        memset(header, 0, sizeof header);
        memcpy(header, "HVLHVLHVLHVLHVLHVL", 18);
        memcpy(header, c.header, c.length);
        EXPECT_EQ(iface()->TestPlayer(iface(), "x.hvl", header, c.length, c.length), c.answer)
            << c.header << " / " << c.length;
    }
    // With no header at all the answer must come from the length alone, without reading through
    // the null pointer.
    EXPECT_EQ(iface()->TestPlayer(iface(), "x.hvl", nullptr, 0, 0), 0u);
}

TEST_F(HvlPlugin, OpenDescribesTheStream)
{
    // The same song is written once in each format, so whatever differs in the block, here the
    // genre and the stereo mix, comes from the format.
    for (bool ahx : {false, true}) {
        fx::Tune source = four_positions();
        source.ahx = ahx;
        source.name = ahx ? "An AHX tune" : "A HivelyTracker tune";
        source.subsongs = {1, 2, 3};
        std::string path = write(fx::image(source));
        Zumbra block{};
        block.open_mode = 1;
        // These fields are filled before the open to show that it leaves them alone; title and
        // genre start empty and are the texts it writes.
        strcpy(block.artist, "player's artist");
        strcpy(block.album, "player's album");
        strcpy(block.comment, "player's comment");
        ASSERT_EQ(iface()->InitPlayer(iface(), &block, 0), 1u);
        ASSERT_EQ(iface()->OpenPlayer(iface(), path.c_str(), &block), 1u);
        EXPECT_EQ(block.frequency, 44100u);
        EXPECT_EQ(block.channel_count, 2u);
        EXPECT_EQ(block.bytes_per_sample, 2u);
        EXPECT_EQ(block.interleaved, 1);
        // Both pointers are cast to bytes before subtracting, so the 4 is a byte distance: one
        // frame of 2 channels with 2 bytes each.
        EXPECT_EQ(reinterpret_cast<uint8_t *>(block.pcm_right) - reinterpret_cast<uint8_t *>(block.pcm_buffer), 4);
        EXPECT_EQ(block.play_time_ms, 0u);
        EXPECT_EQ(block.bitrate_kbps, 0u);
        EXPECT_EQ(block.subsong, 1u);
        EXPECT_EQ(block.subsong_count, 4u) << "the main song and three listed";
        EXPECT_EQ(block.stereo_mix, ahx ? 38u : 0u);
        EXPECT_STREQ(block.title, source.name.c_str());
        EXPECT_STREQ(block.genre, ahx ? "AHX" : "HivelyTracker");
        EXPECT_STREQ(block.artist, "player's artist");
        EXPECT_STREQ(block.album, "player's album");
        EXPECT_STREQ(block.comment, "player's comment");
        EXPECT_EQ(iface()->SeekPlayer(iface(), &block, 1), -2);
        iface()->ClosePlayer(iface(), &block);
        // The second close finds a block that is already closed and must do no harm. The null
        // pointers checked below are what tells a later call that nothing is open.
        iface()->ClosePlayer(iface(), &block);
        EXPECT_EQ(block.plugin_data, nullptr);
        EXPECT_EQ(block.pcm_buffer, nullptr);
        EXPECT_EQ(block.pcm_right, nullptr);
    }
}

// Fault: the call in which the tune ended answered -6 at once, throwing
// away up to half a second of its end.
TEST_F(HvlPlugin, TheTuneEndsAfterExactlyItsFramesAtEverySpeed)
{
    // One tick at speed 1 is 44100 / 50 = 882 frames, and 384 x 882 = 338688. Higher speeds divide
    // this. At speed 4 a tick is 220.5 frames, so ticks cut to 220 would give 880 instead of 882
    // in every 1/50 s; 384 x 220.5 = 84672.
    const struct {
        int speed;
        int64_t frames;
    } cases[] = {{1, 338688}, {2, 169344}, {4, 84672}};
    for (const auto &c : cases) {
        zb::host::Stream stream(hvl());
        std::string error;
        ASSERT_TRUE(stream.open(write(fx::image(four_positions(c.speed))), 1, error)) << error;
        std::vector<int16_t> samples;
        EXPECT_EQ(play_to_end(stream, &samples), c.frames) << "speed " << c.speed;
        EXPECT_EQ(stream.last_result(), kTuneEnded);
        // Asking again after the end must neither start the tune over nor add samples, which would
        // also disturb the count of zeros below.
        EXPECT_EQ(stream.decode(samples), 0);
        EXPECT_EQ(stream.last_result(), kTuneEnded) << "and stays ended";
        // Fault: at speed 4 two frames of every 1/50 s were left unwritten.
        EXPECT_EQ(std::count(samples.begin(), samples.end(), int16_t{0}), 0) << "speed " << c.speed;
    }
}

// Fault: value 0 read before the sub-song list, and values past the list
// were not refused.
TEST_F(HvlPlugin, SubsongMessages)
{
    fx::Tune source = four_positions();
    source.subsongs = {3, 2};
    zb::host::Stream stream(hvl());
    std::string error;
    ASSERT_TRUE(stream.open(write(fx::image(source)), 1, error)) << error;
    std::vector<int16_t> samples;
    // One decode comes first, so the messages reach a tune that is already playing.
    ASSERT_EQ(stream.decode(samples), kFramesPerCall);
    // Value 1 is the main song and the listed ones follow, so a list of two allows 1 to 3 and
    // refuses 0 and 4. Codes next to 500 are refused as well. The cases share one stream: a
    // refused message must leave the sub-song of the case before it in place.
    const struct {
        uint32_t code, value, answer, subsong;
    } cases[] = {{500, 0, 0, 1}, {500, 4, 0, 1}, {499, 2, 0, 1}, {501, 2, 0, 1}, {500, 3, 1, 3}, {500, 1, 1, 1}};
    for (const auto &c : cases) {
        EXPECT_EQ(stream.notify(c.code, c.value), c.answer) << c.code << " " << c.value;
        EXPECT_EQ(stream.block().subsong, c.subsong) << c.code << " " << c.value;
    }
    EXPECT_EQ(iface()->DoNotify(iface(), nullptr, NOTIFY_SUBSONG, 1), 0u);
    Zumbra closed{};
    EXPECT_EQ(iface()->DoNotify(iface(), &closed, NOTIFY_SUBSONG, 1), 0u) << "no open tune";

    // Sub-song 2 starts at position 3: one position to the end.
    ASSERT_EQ(stream.notify(NOTIFY_SUBSONG, 2), 1u);
    // Value 2 is the first list entry, position 3 of 0 to 3. What is left is 16 rows x 6 ticks x
    // 882 frames = 84672.
    EXPECT_EQ(play_to_end(stream), 84672);
    // A sub-song started after the end plays again.
    ASSERT_EQ(stream.notify(NOTIFY_SUBSONG, 1), 1u);
    // The ended state has to be cleared by the message; otherwise this decode would return 0
    // again.
    EXPECT_EQ(stream.decode(samples), kFramesPerCall);
}

TEST_F(HvlPlugin, FailedInitAndOpenLeaveNothingBehind)
{
    // The count is taken before the first init and compared after the last close, so a block lost
    // on any path in between shows up.
    size_t before = hooks::outstanding_allocations();
    // Each of the first two allocations of the init is made to fail in turn. When the second
    // fails, the first has to be given back.
    for (size_t nth : {1, 2}) {
        Zumbra block{};
        hooks::fail_allocation(nth);
        EXPECT_EQ(iface()->InitPlayer(iface(), &block, 0), 0u);
        EXPECT_EQ(block.plugin_data, nullptr);
        EXPECT_EQ(block.pcm_buffer, nullptr);
        EXPECT_EQ(block.pcm_right, nullptr);
        hooks::reset();
        // Capture is switched on again after the reset because the open cases below compare the
        // debug text.
        hooks::capture_debug_output(true);
    }
    std::string good = write(fx::image(four_positions()));
    // A failing_allocation of 0 lets them all succeed, which the cases with a bad path use. The
    // message tells which step gave up: the first allocation's text has no exclamation mark, the
    // later ones' has.
    const struct {
        std::string path;
        size_t failing_allocation;  // counted from the open's first
        std::string message;
    } cases[] = {
        {write(Bytes(100, 'x'), "junk.hvl"), 0, "Invalid file.\n"},
        {dir_ + "/missing.hvl", 0, "Unable to find '" + dir_ + "/missing.hvl'\n"},
        {dir_, 0, "Bad file!\n"},
        {good, 1, "Out of memory\n"},
        {good, 2, "Out of memory!\n"},
        {good, 3, "Out of memory!\n"},
    };
    for (const auto &c : cases) {
        Zumbra block{};
        block.open_mode = 1;
        ASSERT_EQ(iface()->InitPlayer(iface(), &block, 0), 1u);
        // Anything the init printed is dropped here, and only then is the failure armed. Armed
        // before the init, the count would include the init's own allocations and strike in the
        // wrong place.
        hooks::take_debug_output();
        hooks::fail_allocation(c.failing_allocation);
        EXPECT_EQ(iface()->OpenPlayer(iface(), c.path.c_str(), &block), 0u) << c.message;
        EXPECT_EQ(hooks::take_debug_output(), c.message);
        EXPECT_EQ(block.plugin_data, nullptr);
        EXPECT_EQ(block.pcm_buffer, nullptr);
        EXPECT_EQ(block.pcm_right, nullptr);
        // Closing after a failed open must be harmless, since the open has already cleared the
        // block's pointers.
        iface()->ClosePlayer(iface(), &block);
        // Disarmed before the next round, whose init has to succeed.
        hooks::fail_allocation(0);
    }
    EXPECT_EQ(hooks::outstanding_allocations(), before);
}

// One 32-byte sawtooth at period 428 through zbplay: 3546897 / (428 x 32)
// Hz, peaks 64 x 120 x 180 / 128 and 64 x -128 x 180 / 128 on both sides.
TEST_F(HvlPlugin, PitchAndLevelThroughZbplay)
{
    fx::Tune source = fx::held_note_tune(1, 37, fx::sawtooth_instrument(3));
    // With no stereo spread and a mix gain of 100 both sides get the same multiplier, 180, so one
    // pair of peaks serves for left and right.
    source.default_stereo = 0;
    source.mix_gain = 100;
    source.track_length = 64;
    std::string path = write(fx::image(source));
    std::string out = dir_ + "/tone.wav";
    zb::test::RunResult result = zb::test::run({zb::test::zbplay(), path, "-o", out});
    ASSERT_EQ(result.exit_code, 0) << result.out;
    EXPECT_NE(result.out.find("genre:     HivelyTracker"), std::string::npos) << result.out;
    zb::test::Wav wav;
    ASSERT_TRUE(zb::test::read_wav(out, wav));
    EXPECT_EQ(wav.rate, 44100u);
    ASSERT_EQ(wav.channels, 2u);
    // One position of 64 rows at 6 ticks and 882 frames a tick: 338688 frames, with nothing added
    // or lost on the way into the file.
    EXPECT_EQ(wav.frames(), 64u * 6 * 882);
    for (uint32_t side = 0; side < 2; ++side) {
        std::vector<double> signal = zb::test::channel(wav.samples, 2, side);
        // The first 4410 samples of the side, five ticks or a tenth of a second, are left out so
        // that the start of the note does not count towards pitch and peaks.
        signal.erase(signal.begin(), signal.begin() + 4410);
        // About 258.97 Hz. The peaks below come from the wave's ends: 32 bytes rise from -128 in
        // steps of 8 to 120, not 127, which is why 10800 and -11520 are not symmetrical.
        EXPECT_NEAR(zb::test::dominant_frequency(signal, 44100), 3546897.0 / (428 * 32), 0.5) << side;
        EXPECT_EQ(*std::max_element(signal.begin(), signal.end()), 10800) << side;
        EXPECT_EQ(*std::min_element(signal.begin(), signal.end()), -11520) << side;
    }
}

}  // namespace
