// ZB_VTX through the player stand-in: recognition, the block it fills, one
// decode call per register frame, every chip and layout at its pitch through
// zbplay, the corpus tunes, and the faults it no longer has.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixtures/fixture.h"
#include "fixtures/vtx_fixture.h"
#include "host/stream.h"
#include "layout_rows.h"
#include "platform/testing.h"
#include "support/audio.h"
#include "support/corpus.h"
#include "support/plugin_stream.h"
#include "support/run.h"
#include "support/test_paths.h"
#include "vtx_messages_capture.h"

namespace {

namespace hooks = zb::platform::testing;
namespace fx = zb::fixtures::vtx;
using zb::fixtures::Bytes;

// One register frame lasts 1/50 s, so it takes 44100 / 50 = 882 sample frames.
constexpr uint32_t kFramesPerCall50Hz = 882;

// A failed write is recorded but does not stop the test, and the path is returned in either case.
std::string write(const Bytes &bytes, const std::string &name = "tune.vtx")
{
    std::string path = zb::test::scratch_dir() + "/" + name;
    EXPECT_TRUE(zb::fixtures::write_file(path, bytes));
    return path;
}

// `count` frames of channel A's tone.
fx::VtxTune tone_tune(size_t count, uint16_t period = 200)
{
    fx::VtxTune tune;
    tune.frames.assign(count, fx::tone_frame(0, period));
    return tune;
}

const zb::host::Plugin &vtx() { return zb::test::built_plugin("ZB_VTX.zbplug"); }

// Calls the plug-in's interface directly, in the order a player would: test, init, open, decode,
// close. The helpers are static and keep no block of their own, so each test owns its block and
// has to close it after a successful open.
class VtxPlugin : public ::testing::Test {
protected:
    // Loading the plug-ins allocates: done before any test counts allocations.
    static void SetUpTestSuite() { vtx(); }
    // Clears the hooks after each test, so that an allocation failure one test has asked for
    // cannot reach the next.
    void TearDown() override { hooks::reset(); }

    static ZBPlugIFace *iface() { return vtx().iface; }

    // The length is separate from the string's own size, so a test can announce fewer bytes than
    // the string holds.
    static uint32_t test(const std::string &header, uint32_t header_len)
    {
        return zb::test::test_header(iface(), "x.vtx", reinterpret_cast<const uint8_t *>(header.data()), header_len,
                                     header_len);
    }

    // Init and open on a fresh block; false when either refused.
    static bool open(Zumbra &block, const std::string &path)
    {
        // Wiping the block drops any pointers it held, so a block that is still open must be
        // closed before it is used here again. OpenPlayer is not reached when InitPlayer refuses.
        block = Zumbra{};
        block.open_mode = 1;
        return iface()->InitPlayer(iface(), &block, 0) && iface()->OpenPlayer(iface(), path.c_str(), &block);
    }

    // Checks the pointers alone. Whether the memory itself was given back is seen by comparing the
    // count of outstanding allocations.
    static void expect_released(const Zumbra &block, const std::string &what)
    {
        EXPECT_EQ(block.plugin_data, nullptr) << what;
        EXPECT_EQ(block.pcm_buffer, nullptr) << what;
        EXPECT_EQ(block.pcm_right, nullptr) << what;
    }
};

TEST_F(VtxPlugin, Recognition)
{
    // In "0123456789ay" the y is at index 11, just past the 11 bytes looked at (0 to 10), while in
    // "012345678ay" it is at index 10 and counts. The literal with \x04 is split because the a
    // after it would be read as another hex digit. A plain literal ends at its first NUL when it
    // becomes a string, so the case with a NUL inside gives its length, 4.
    struct Case {
        std::string header;
        uint32_t answer;
    } const cases[] = {
        {"ay\x01\x00\x00", 1},
        {"ym\x01", 1},
        {"AY\x01\x00\x00", 0},  // upper case is not recognised
        {"YM", 0},
        {"\x01\x02\x03\x04"
         "ay",
         1},                  // anywhere in the first bytes
        {"0123456789ay", 0},  // but only within 11 of them
        {"012345678ay", 1},
        {std::string("x\0ay", 4), 0},  // text stops at the first NUL
    };
    for (const Case &c : cases)
        EXPECT_EQ(test(c.header, static_cast<uint32_t>(c.header.size())), c.answer) << c.header;
    // No header at all, as a null pointer with length 0, has to be answered with 0.
    EXPECT_EQ(iface()->TestPlayer(iface(), "x.vtx", nullptr, 0, 0), 0u);
}

// Fault: the test looked at 11 header bytes whatever header_len said.
TEST_F(VtxPlugin, TestReadBeyondHeaderLen)
{
    const std::string header = "xay";
    EXPECT_EQ(test(header, 2), 0u) << "the y is past header_len";
    EXPECT_EQ(test(header, 3), 1u);
    std::vector<uint8_t> exact = {'y', 'm'};  // exactly as long as header_len: sanitizers watch the end
    EXPECT_EQ(zb::test::test_header(iface(), "x.vtx", exact.data(), 2, 2), 1u);
}

TEST_F(VtxPlugin, OpenFillsTheBlockAndEveryFrameIsOneDecodeCall)
{
    fx::VtxTune tune = tone_tune(37);
    tune.title = "Title", tune.author = "Author", tune.from = "Album", tune.comment = "Comment";
    std::string path = write(fx::file(tune));
    // Counted before the open and compared again after the second close, so that a leak or an
    // unbalanced release shows as a difference.
    size_t before = hooks::outstanding_allocations();
    Zumbra block;
    ASSERT_TRUE(open(block, path));
    EXPECT_EQ(block.frequency, 44100u);
    EXPECT_EQ(block.channel_count, 2u);
    EXPECT_EQ(block.bytes_per_sample, 2u);
    EXPECT_EQ(block.interleaved, 1);
    EXPECT_EQ(block.stereo_mix, 25u);
    EXPECT_EQ(block.subsong, 1u);
    EXPECT_EQ(block.subsong_count, 0u);
    EXPECT_EQ(block.play_time_ms, 0u);
    EXPECT_EQ(block.pcm_right, block.pcm_buffer + 2);
    EXPECT_STREQ(block.title, "Title");
    EXPECT_STREQ(block.artist, "Author");
    EXPECT_STREQ(block.album, "Album");
    EXPECT_STREQ(block.comment, "Comment");
    EXPECT_STREQ(block.genre, "AY @ 50HZ");

    int calls = 0;
    // A negative answer would also keep this loop going, so the check on the frame count is fatal
    // and ends the test on an error.
    while (int32_t frames = iface()->DecodeFramePlayer(iface(), &block, nullptr)) {
        ASSERT_EQ(frames, static_cast<int32_t>(kFramesPerCall50Hz)) << "call " << calls;
        ++calls;
    }
    EXPECT_EQ(calls, 37);
    EXPECT_EQ(iface()->DecodeFramePlayer(iface(), &block, nullptr), 0) << "the end stays the end";
    // Seeking is answered with -2 here, even on an open tune.
    EXPECT_EQ(iface()->SeekPlayer(iface(), &block, 1), -2);
    // The subsong notice is accepted and its value stored in the block, although the tune reported
    // no subsongs. The code 501 is not one the plug-in handles, and is answered with 0.
    EXPECT_EQ(iface()->DoNotify(iface(), &block, NOTIFY_SUBSONG, 3), 1u);
    EXPECT_EQ(block.subsong, 3u);
    EXPECT_EQ(iface()->DoNotify(iface(), &block, 501, 4), 0u);
    iface()->ClosePlayer(iface(), &block);
    expect_released(block, "closed");
    // A second close finds the pointers already null and must not release anything again.
    iface()->ClosePlayer(iface(), &block);
    EXPECT_EQ(hooks::outstanding_allocations(), before);

    // The same tune at another rate and with the other tag: a call now gives 44100 / 60 = 735
    // frames, and both changes show in the genre text.
    tune.player_freq = 60;
    tune.tag = "ym";
    ASSERT_TRUE(open(block, write(fx::file(tune))));
    EXPECT_STREQ(block.genre, "YM @ 60HZ");
    EXPECT_EQ(iface()->DecodeFramePlayer(iface(), &block, nullptr), 735);
    iface()->ClosePlayer(iface(), &block);
}

TEST_F(VtxPlugin, FailedOpensReleaseEverything)
{
    // The wrong tag and the two cuts are made from one good file, so each case differs from a
    // playable tune in a single way.
    fx::VtxTune tune = tone_tune(10);
    Bytes whole = fx::file(tune);
    Bytes wrong_tag = whole;
    wrong_tag[0] = 'q';
    struct Case {
        const char *what;
        std::string path;
    } const cases[] = {
        {"missing file", zb::test::scratch_dir() + "/absent.vtx"},
        {"wrong tag", write(wrong_tag, "tag.vtx")},
        {"cut in the header", write(Bytes(whole.begin(), whole.begin() + 14), "cut.vtx")},
        {"cut in the packed data", write(Bytes(whole.begin(), whole.end() - 12), "short.vtx")},
    };
    for (const Case &c : cases) {
        // The files were written while the table was built, so the count covers the open alone.
        // ClosePlayer is not called afterwards: a failed open has to release the record that
        // InitPlayer allocated as well as its own memory.
        size_t before = hooks::outstanding_allocations();
        Zumbra block;
        EXPECT_FALSE(open(block, c.path)) << c.what;
        expect_released(block, c.what);
        EXPECT_EQ(hooks::outstanding_allocations(), before) << c.what;
    }
}

// The reader's messages go to the debug output, which the player shows
// only when asked; standard error stays quiet.
TEST_F(VtxPlugin, MessagesGoToTheDebugOutput)
{
    Bytes wrong_tag = fx::file(tone_tune(3));
    wrong_tag[0] = 'q';
    std::string path = write(wrong_tag, "tag.vtx");
    // Standard error is captured around the whole run, while the debug output is captured inside
    // it, so one refused open answers for both channels.
    testing::internal::CaptureStderr();
    Zumbra block;
    std::string messages = zb::test::vtx::messages_of([&] { EXPECT_FALSE(open(block, path)); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(messages.find("is _not_ VORTEX format!"), std::string::npos) << messages;
}

// Fault: init answered 1 when its record could not be allocated, and the
// open then worked on a missing record.
TEST_F(VtxPlugin, InitReportedSuccessWithoutItsRecord)
{
    Zumbra block{};
    // The first allocation that follows fails, which is the record made by init.
    hooks::fail_allocation(1);
    EXPECT_EQ(iface()->InitPlayer(iface(), &block, 0), 0u);
    expect_released(block, "failed init");
    // The open is called in spite of the failed init, as by a player that ignores the answer. It
    // must refuse a block without a record and leave its pointers null.
    EXPECT_EQ(iface()->OpenPlayer(iface(), write(fx::file(tone_tune(3))).c_str(), &block), 0u);
    expect_released(block, "open without a record");

    // Here the record is allocated and the failure comes one step later, so the open has to give
    // the record back too.
    hooks::fail_allocation(2);  // the sample buffer at open
    EXPECT_FALSE(open(block, write(fx::file(tone_tune(3)))));
    expect_released(block, "failed buffer");
}

// Fault: a player rate of 0 divided by zero, and clocks below 8 x 44100 Hz
// gave no chip tick per sample (and a zero divisor). Both are refused, and
// so are clocks above 20 MHz.
TEST_F(VtxPlugin, ZeroRateAndOutOfRangeClocksBrokeTheOpen)
{
    // The clocks come in pairs on either side of each limit: 352799 is refused and 352800 opens,
    // 20000000 opens and 20000001 is refused. The largest 32-bit value guards against a check that
    // would treat it as negative. The rate 255 is the highest one byte can hold.
    struct Case {
        uint8_t player_freq;
        uint32_t clock;
        bool opens;
    } const cases[] = {
        {0, 1773400, false},  {50, 0, false},        {50, 352799, false},     {50, 352800, true},
        {50, 20000000, true}, {50, 20000001, false}, {50, 0xFFFFFFFF, false}, {255, 1773400, true},
    };
    for (const Case &c : cases) {
        fx::VtxTune tune = tone_tune(2);
        tune.player_freq = c.player_freq;
        tune.chip_freq = c.clock;
        Zumbra block;
        EXPECT_EQ(open(block, write(fx::file(tune))), c.opens) << c.player_freq << " Hz, clock " << c.clock;
        if (c.opens) {
            // 176400 is the number of bytes per second: 44100 frames of 4 bytes. At 50 Hz a call
            // gives 3528 bytes, or 882 frames. At 255 Hz the divisions round down: 176400 / 255 =
            // 691, and 691 / 4 = 172 frames.
            EXPECT_EQ(iface()->DecodeFramePlayer(iface(), &block, nullptr),
                      static_cast<int32_t>(176400 / c.player_freq / 4));
        }
        // The close also runs after a refused open, where it must accept a block that is already
        // empty.
        iface()->ClosePlayer(iface(), &block);
        expect_released(block, "closed");
    }
}

// Fault: a text of 254 or 255 characters did not fit the 255-byte build
// buffer and left its field empty. Now it is cut to 254 characters.
TEST_F(VtxPlugin, TextsOf254And255CharactersWereDropped)
{
    for (size_t length : {253, 254, 255, 300}) {
        fx::VtxTune tune = tone_tune(1);
        tune.title = std::string(length, 'T');
        tune.comment = std::string(length, 'C');
        Zumbra block;
        ASSERT_TRUE(open(block, write(fx::file(tune)))) << length;
        // Lengths 253 and 254 come through whole, while 255 and 300 are both cut to 254.
        size_t expected = length < 254 ? length : 254;
        EXPECT_EQ(std::string(block.title), std::string(expected, 'T')) << length;
        EXPECT_EQ(std::string(block.comment), std::string(expected, 'C')) << length;
        // The author is the fixture's default. It is stored after the title, so it reads correctly
        // here if the reader has passed the whole title, including the part that was cut off.
        EXPECT_STREQ(block.artist, "zb fixtures") << length << ": the texts after a long one are in place";
        iface()->ClosePlayer(iface(), &block);
    }
}

TEST_F(VtxPlugin, LayoutAboveSixPlaysAsAbc)
{
    std::vector<int16_t> outputs[2];
    int i = 0;
    // Layout 1 is ABC and 9 lies outside the table. Everything else in the two tunes is the same,
    // so the outputs can be compared sample by sample.
    for (uint8_t layout : {1, 9}) {
        fx::VtxTune tune;
        tune.stereo = layout;
        // One frame for each channel, so that a wrong percentage for any of the three would change
        // the output.
        for (int channel = 0; channel < 3; ++channel)
            tune.frames.push_back(fx::tone_frame(channel, 150));
        zb::host::Stream stream(vtx());
        std::string error;
        ASSERT_TRUE(stream.open(write(fx::file(tune)), 1, error)) << error;
        // Each call adds its samples to the output, so the loop needs no body. It ends on 0 or on
        // an error, and the size check below catches an output that stopped early: 3 frames of 882
        // stereo pairs are 5292 samples.
        while (stream.decode(outputs[i]) > 0) {
        }
        ++i;
    }
    ASSERT_EQ(outputs[0].size(), 3u * 2 * kFramesPerCall50Hz);
    EXPECT_EQ(outputs[0], outputs[1]);
}

// Each channel alone for half a second, at its own tone: on each side its
// level follows the layout's row and its pitch is clock / (16 P).
TEST_F(VtxPlugin, EveryChipAndLayoutPlaysAtPitchThroughZbplay)
{
    // 25 register frames at 50 Hz are half a second, or 22050 sample frames, long enough for a
    // stable level and pitch. The three segments together make 66150.
    constexpr size_t kSegmentFrames = 25;
    // Different periods give each channel its own pitch, so two swapped channels would fail the
    // pitch check even in a layout where their levels are equal.
    const uint16_t periods[3] = {100, 150, 200};
    struct Run {
        const char *tag;
        uint32_t clock;
    } const runs[] = {{"ay", 1773400}, {"ym", 2000000}, {"ay", 1000000}};
    for (const Run &r : runs) {
        // The second letter of the tag decides which table of percentages applies.
        bool ym = r.tag[1] == 'm';
        for (uint8_t layout = 0; layout < 7; ++layout) {
            if (r.clock == 1000000 && layout != 1)
                continue;  // one layout is enough for the third clock
            fx::VtxTune tune;
            tune.tag = r.tag;
            tune.chip_freq = r.clock;
            tune.stereo = layout;
            for (int channel = 0; channel < 3; ++channel)
                tune.frames.insert(tune.frames.end(), kSegmentFrames, fx::tone_frame(channel, periods[channel]));
            std::string dir = zb::test::scratch_dir();
            std::string input = write(fx::file(tune), "layout.vtx");
            std::string output = dir + "/layout.wav";
            // The plug-in is named on the command line, so this checks the playback and not the
            // recognition.
            zb::test::RunResult result = zb::test::run({zb::test::zbplay(), input, "-p", "ZB_VTX", "-o", output});
            ASSERT_EQ(result.exit_code, 0) << result.out;
            zb::test::Wav wav;
            ASSERT_TRUE(zb::test::read_wav(output, wav));
            ASSERT_EQ(wav.frames(), 3 * kSegmentFrames * kFramesPerCall50Hz);

            const int32_t *row = (ym ? zb::test::vtx::kYmRows : zb::test::vtx::kAyRows)[layout];
            for (int channel = 0; channel < 3; ++channel) {
                // The middle of the segment, clear of its edges.
                size_t from = (channel * kSegmentFrames + 2) * kFramesPerCall50Hz;
                // Two register frames are left out at each end, so the neighbouring tones do not
                // count. Channel 1 is measured from (25 + 2) x 882 = 23814 up to (50 - 2) x 882 =
                // 42336. The indexes are doubled below because the samples are interleaved stereo.
                size_t to = ((channel + 1) * kSegmentFrames - 2) * kFramesPerCall50Hz;
                std::vector<int16_t> segment(wav.samples.begin() + 2 * from, wav.samples.begin() + 2 * to);
                std::vector<double> sides[2] = {zb::test::channel(segment, 2, 0), zb::test::channel(segment, 2, 1)};
                double levels[2] = {zb::test::rms(sides[0]), zb::test::rms(sides[1])};
                double loudest = std::max(levels[0], levels[1]);
                // Levels are compared as shares of the louder side, so the absolute loudness does
                // not matter. For channel A of the AY layout ABC the row holds 100 and 33, giving
                // 1 and 0.33. For channel B it holds 70 and 70, giving 1 on both sides.
                int balance_max = std::max(row[2 * channel], row[2 * channel + 1]);
                std::string where = std::string(r.tag) + " clock " + std::to_string(r.clock) + " layout " +
                                    std::to_string(layout) + " channel " + std::to_string(channel);
                // Stops on a silent segment, where the division by the loudest level and the pitch
                // search would mean nothing.
                ASSERT_GT(loudest, 1000) << where;
                for (int side = 0; side < 2; ++side)
                    EXPECT_NEAR(levels[side] / loudest, row[2 * channel + side] / double(balance_max), 0.03)
                        << where << " side " << side;
                // For the clock 1773400 and the period 100 this is 1773400 / 1600, about 1108.4
                // Hz, and the tolerance of 0.2 percent is about 2.2 Hz.
                double expected = r.clock / (16.0 * periods[channel]);
                // The comparison is used as an index: it gives 1, the right side, when that is
                // strictly louder, and otherwise 0. The pitch is thus measured on the side with
                // the stronger signal, as the other may be down to 5 percent.
                double measured = zb::test::dominant_frequency(sides[levels[1] > levels[0]], wav.rate);
                EXPECT_NEAR(measured, expected, expected * 0.002) << where;
            }
        }
    }
}

TEST_F(VtxPlugin, CorpusTunePlaysToItsEndWithItsTexts)
{
    std::string path = zb::test::corpus_dir() + "/vtx/zxtune_Enlight3.vtx";
    ZB_REQUIRE_CORPUS_FILE(path);
    std::string output = zb::test::scratch_dir() + "/enlight.wav";
    // No plug-in is named here, so the player has to find the right one by itself, and its output
    // must mention ZB_VTX.
    zb::test::RunResult result = zb::test::run({zb::test::zbplay(), path, "-o", output});
    ASSERT_EQ(result.exit_code, 0) << result.out;
    EXPECT_NE(result.out.find("ZB_VTX"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("BY ROMANOV VITALY/ATL/VB"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("AY @ 50HZ"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Release by Wolf^eTc/Scene"), std::string::npos) << result.out;
    zb::test::Wav wav;
    ASSERT_TRUE(zb::test::read_wav(output, wav));
    // The tune has 71680 bytes of register data at 14 per frame, which makes 5120 frames, or 102.4
    // seconds at 50 Hz.
    EXPECT_EQ(wav.frames(), size_t{71680 / 14} * kFramesPerCall50Hz) << "every frame, then the end";
    EXPECT_GT(zb::test::rms(zb::test::channel(wav.samples, 2, 0)), 1000) << "not silent";
}

TEST_F(VtxPlugin, CorpusTuneOfTheOlderHeaderIsRefused)
{
    std::string path = zb::test::corpus_dir() + "/vtx/zxtune_TOM_JERY.VTX";
    ZB_REQUIRE_CORPUS_FILE(path);
    std::vector<uint8_t> header;
    ASSERT_TRUE(zb::host::read_header(path, header));
    // Recognition and opening are checked separately, because a player told to use this plug-in
    // would open the file without asking the test first. Both must refuse, and the open must leave
    // no memory behind.
    EXPECT_EQ(zb::test::test_header(iface(), path.c_str(), header.data(), static_cast<uint32_t>(header.size()),
                                    static_cast<uint32_t>(header.size())),
              0u);
    size_t before = hooks::outstanding_allocations();
    Zumbra block;
    EXPECT_FALSE(open(block, path)) << "a forced open fails";
    expect_released(block, "forced open");
    EXPECT_EQ(hooks::outstanding_allocations(), before);
}

}  // namespace
