// ZB_TFM through the player stand-in: recognition, the block it fills, the
// quiet rule, the carrier at its pitch through zbplay, concurrent streams,
// the corpus tunes, and the faults it no longer has.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixtures/tfm_fixture.h"
#include "host/stream.h"
#include "platform/newlib.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "quiet_rule.h"
#include "support/audio.h"
#include "support/corpus.h"
#include "support/exact_image.h"
#include "support/plugin_stream.h"
#include "support/run.h"
#include "support/test_paths.h"
#include "support/watchdog.h"

namespace {

namespace hooks = zb::platform::testing;
namespace fx = zb::fixtures::tfm;
using zb::fixtures::Bytes;

// Samples in one decode call. A tick lasts 882, so slices and ticks drift apart: the first tick
// falls in the second slice.
constexpr int32_t kSlice = 800;

std::string write(const Bytes &bytes, const std::string &name)
{
    std::string path = zb::test::scratch_dir() + "/" + name;
    EXPECT_TRUE(zb::fixtures::write_file(path, bytes));
    return path;
}

bool all_zero(const int16_t *samples, size_t n)
{
    return std::all_of(samples, samples + n, [](int16_t s) { return s == 0; });
}

const zb::host::Plugin &tfm() { return zb::test::built_plugin("ZB_TFM.zbplug"); }

class TfmPlugin : public ::testing::Test {
protected:
    // Loading the plug-ins allocates: done before any test counts allocations.
    static void SetUpTestSuite() { tfm(); }
    // Runs after a failed assertion too, so one test's allocation hooks do not reach the next.
    void TearDown() override { hooks::reset(); }

    static ZBPlugIFace *iface() { return tfm().iface; }

    // A stream over its own copy of an image, opened as the player opens it.
    struct Open {
        // The block points into this copy, which must last until the destructor has closed the
        // player.
        zb::test::ExactImage image;
        Zumbra block{};
        bool ok = false;
        Open(const Bytes &bytes, const char *path) : image(bytes)
        {
            block.open_mode = 2;
            block.file_data = image.data();
            block.file_data_size = static_cast<uint32_t>(image.size());
            // OpenPlayer is called only when InitPlayer succeeds. The destructor closes in either
            // case, so ClosePlayer has to accept a block whose open failed.
            ok = iface()->InitPlayer(iface(), &block, 0) && iface()->OpenPlayer(iface(), path, &block);
        }
        ~Open() { iface()->ClosePlayer(iface(), &block); }
        int32_t decode() { return iface()->DecodeFramePlayer(iface(), &block, nullptr); }
    };

    static void expect_released(const Zumbra &block, const std::string &what)
    {
        EXPECT_EQ(block.plugin_data, nullptr) << what;
        EXPECT_EQ(block.pcm_buffer, nullptr) << what;
        EXPECT_EQ(block.pcm_right, nullptr) << what;
    }

    // Stops early when the stream ends, so the result can be shorter than `calls` slices.
    static std::vector<int16_t> decode_all(const std::string &path, int calls)
    {
        zb::host::Stream stream(tfm());
        std::string error;
        EXPECT_TRUE(stream.open(path, 2, error)) << error;
        std::vector<int16_t> samples;
        for (int i = 0; i < calls && stream.decode(samples) > 0; ++i) {
        }
        return samples;
    }
};

TEST_F(TfmPlugin, Recognition)
{
    // What follows the last dot decides, in upper or lower case: a.b.Tfc is taken, tune.tfc.wav is
    // not, and a bare tfc has no dot. A name may be nothing but the ending.
    struct Case {
        const char *path;
        uint32_t answer;
    } const cases[] = {
        {"tune.tfc", 2}, {"tune.TFD", 2}, {"a.b.Tfc", 2}, {"tune.tfm", 0}, {"tfc", 0}, {"tune.tfc.wav", 0}, {".tfd", 2},
    };
    for (const Case &c : cases)  // the header is not read: none is given
        EXPECT_EQ(iface()->TestPlayer(iface(), c.path, nullptr, 0, 0), c.answer) << c.path;
    EXPECT_EQ(iface()->TestPlayer(iface(), nullptr, nullptr, 0, 0), 0u);
}

TEST_F(TfmPlugin, OpenFillsTheBlockAndCloseReleasesIt)
{
    size_t before = hooks::outstanding_allocations();
    {
        Open wrong(fx::tfd_carrier(), "x.tfd");
        iface()->ClosePlayer(iface(), &wrong.block);
        wrong.block.open_mode = 1;
        // A rate that a successful open would replace with 44100, so a stray write would show.
        wrong.block.frequency = 1234;
        EXPECT_EQ(iface()->OpenPlayer(iface(), "x.tfd", &wrong.block), 0u);
        EXPECT_EQ(wrong.block.frequency, 1234u) << "the wrong mode touches nothing";
        expect_released(wrong.block, "wrong mode");
    }

    zb::test::ExactImage image(fx::tfd_carrier());
    Zumbra block{};
    // A non-null pointer and old texts, since on a zeroed block a field left alone and a field
    // cleared would look the same.
    int16_t right_marker = 0;
    block.pcm_right = &right_marker;
    snprintf(block.genre, sizeof block.genre, "kept");
    snprintf(block.title, sizeof block.title, "old");
    block.open_mode = 2;
    block.file_data = image.data();
    block.file_data_size = static_cast<uint32_t>(image.size());
    // This block has not been through InitPlayer: OpenPlayer fills it by itself.
    ASSERT_EQ(iface()->OpenPlayer(iface(), "x.TFD", &block), 1u);
    EXPECT_EQ(block.frequency, 44100u);
    EXPECT_EQ(block.channel_count, 1u);
    EXPECT_EQ(block.bytes_per_sample, 2u);
    EXPECT_EQ(block.interleaved, 1);
    EXPECT_EQ(block.stereo_mix, 25u);
    EXPECT_EQ(block.play_time_ms, 0u);
    EXPECT_EQ(block.bitrate_kbps, 0u);
    EXPECT_EQ(block.subsong, 0u);
    EXPECT_EQ(block.subsong_count, 0u);
    EXPECT_STREQ(block.title, "");
    EXPECT_STREQ(block.artist, "");
    EXPECT_STREQ(block.album, "");
    EXPECT_STREQ(block.comment, "");
    EXPECT_STREQ(block.genre, "kept");
    EXPECT_EQ(block.pcm_right, &right_marker) << "pcm_right is not written";
    EXPECT_EQ(iface()->SeekPlayer(iface(), &block, 1), 0);
    EXPECT_EQ(iface()->DoNotify(iface(), &block, NOTIFY_SUBSONG, 2), 0u);

    EXPECT_EQ(iface()->DecodeFramePlayer(iface(), &block, nullptr), kSlice);
    EXPECT_TRUE(all_zero(block.pcm_buffer, kSlice)) << "the first 882 samples are silent";
    // Samples 800 to 1599: the first tick comes at 882, so the carrier starts 82 samples into this
    // slice.
    EXPECT_EQ(iface()->DecodeFramePlayer(iface(), &block, nullptr), kSlice);
    EXPECT_FALSE(all_zero(block.pcm_buffer, kSlice)) << "the note after the first tick";
    iface()->ClosePlayer(iface(), &block);
    // This includes pcm_right, which opening left at the marker: closing sets it to null.
    expect_released(block, "closed");
    iface()->ClosePlayer(iface(), &block);
    EXPECT_EQ(hooks::outstanding_allocations(), before);
}

TEST_F(TfmPlugin, FailedOpensReleaseEverything)
{
    Bytes tfc = fx::tfc_carrier();
    for (size_t nth : {1, 2}) {
        size_t before = hooks::outstanding_allocations();
        // Armed after the count is taken and before the open, so the plug-in's first or second
        // allocation is the one that fails.
        hooks::fail_allocation(nth);
        Open open(tfc, "x.tfc");
        EXPECT_FALSE(open.ok) << "allocation " << nth;
        expect_released(open.block, "allocation " + std::to_string(nth));
        // `open` is still alive, so its destructor has not run: the failed OpenPlayer must itself
        // have given back what it had got.
        EXPECT_EQ(hooks::outstanding_allocations(), before);
    }

    // The record and the sample buffer are all a stream allocates, the chips
    // included: a third failure is never reached.
    hooks::fail_allocation(3);
    Open open(tfc, "x.tfc");
    EXPECT_TRUE(open.ok);
    // Disarms the third failure, which is still pending.
    hooks::fail_allocation(0);
}

// Fault: the TFC header (bytes 10 to 21) was read from images shorter than
// 22 bytes.
TEST_F(TfmPlugin, TfcShorterThanItsHeaderIsRefused)
{
    Bytes tfc = fx::tfc_carrier();
    // From 6 bytes on the mark "TFMcom" is whole, so lengths 6 to 21 are refused for the header
    // alone.
    for (size_t length = 0; length < 22; ++length) {
        size_t before = hooks::outstanding_allocations();
        Open open(Bytes(tfc.begin(), tfc.begin() + static_cast<ptrdiff_t>(length)), "x.tfc");
        EXPECT_FALSE(open.ok) << length;
        expect_released(open.block, std::to_string(length) + " bytes");
        EXPECT_EQ(hooks::outstanding_allocations(), before);
    }
    // Exactly the header is enough to open, though no channel data follows it.
    Open whole(Bytes(tfc.begin(), tfc.begin() + 22), "x.tfc");
    EXPECT_TRUE(whole.ok);
}

TEST(TfmQuietRule, LevelsAtTheEdge)
{
    struct Case {
        int16_t sample;
        bool quiet;
    } const cases[] = {{512, true}, {-512, true}, {513, false}, {-513, false}, {0, true}};
    for (const Case &c : cases) {
        zb::tfm::QuietRule rule;
        // A start of 150 tells the two outcomes apart: a quiet slice makes it 151, a loud one sets
        // it back to 0. From 0 a reset would leave no trace.
        rule.quiet_slices = 150;
        std::vector<int16_t> slice(kSlice, 0);
        // One sample in the middle of a silent slice: a single level above 512, of either sign,
        // makes the whole slice loud.
        slice[417] = c.sample;
        rule.count(slice.data(), slice.size());
        EXPECT_EQ(rule.quiet_slices, c.quiet ? 151 : 0) << c.sample;
    }
}

TEST_F(TfmPlugin, StreamEndsAfter201QuietSlices)
{
    // The file is a loop code without a mark, so the first tick stops the tune before any register
    // is written. 201 slices are 160800 samples, about 3.6 s, and the 201st is still delivered;
    // the end comes with the next call.
    Open open({fx::kTfdLoop}, "stop.tfd");
    ASSERT_TRUE(open.ok);
    for (int call = 1; call <= 201; ++call) {
        ASSERT_EQ(open.decode(), kSlice) << "call " << call;
        ASSERT_TRUE(all_zero(open.block.pcm_buffer, kSlice)) << "call " << call;
    }
    EXPECT_EQ(open.decode(), 0) << "call 202";
    EXPECT_EQ(open.decode(), 0) << "and every later one";
}

TEST_F(TfmPlugin, StoppedTfdKeepsSounding)
{
    // The dump runs out of writes, but nothing keys the note off and the chip goes on sounding.
    // The quiet rule goes by the level of the samples, not by whether the interpreter has stopped,
    // so 400 slices, about twice the limit, all come back full.
    Open open(fx::tfd_carrier(), "x.tfd");
    ASSERT_TRUE(open.ok);
    for (int call = 0; call < 400; ++call)
        ASSERT_EQ(open.decode(), kSlice) << "call " << call;
}

// Fault: the interpreter went by the name's last letter, so a TFD dump
// named .tfc played ten minutes of noise and a TFC module named .tfd 3.6 s
// of silence, both exit 0. The file's mark decides; the name only for a dump
// without a header, and a .tfc without the mark is refused.
TEST_F(TfmPlugin, TheFilesMarkDecidesItsKindThroughZbplay)
{
    // The header is put in front of the same headerless stream, so these cases differ from the
    // last two by the mark alone.
    Bytes marked_tfd = fx::tfd_header("Carrier", "zb fixtures", "");
    Bytes carrier = fx::tfd_carrier();
    marked_tfd.insert(marked_tfd.end(), carrier.begin(), carrier.end());
    struct Case {
        Bytes file;
        const char *name;
        bool plays;
    } const cases[] = {
        {fx::tfc_carrier(), "module.tfc", true},
        {fx::tfc_carrier(), "module.TFD", true},
        {marked_tfd, "dump.tfd", true},
        {marked_tfd, "dump.tfc", true},
        {fx::tfd_carrier(), "headerless.TFD", true},
        {fx::tfd_carrier(), "headerless.tfc", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string output = zb::test::scratch_dir() + "/" + c.name + ".wav";
        zb::test::RunResult result =
            zb::test::run({zb::test::zbplay(), write(c.file, c.name), "-m", "2", "-o", output});
        if (!c.plays) {
            EXPECT_EQ(result.exit_code, 4) << result.out;
            EXPECT_NE(result.out.find("named .tfc but does not start with \"TFMcom\""), std::string::npos)
                << result.out;
            continue;
        }
        ASSERT_EQ(result.exit_code, 0) << result.out;
        EXPECT_NE(result.out.find("ZB_TFM"), std::string::npos) << result.out;
        zb::test::Wav wav;
        ASSERT_TRUE(zb::test::read_wav(output, wav));
        EXPECT_EQ(wav.rate, 44100u);
        EXPECT_EQ(wav.channels, 1u);
        std::vector<double> signal = zb::test::channel(wav.samples, 1, 0);
        // TFC and TFD cases are held to the same pitch and the same peak, so both interpreters
        // must bring the chip to the same note. Noise or silence from the wrong interpreter fails
        // here.
        EXPECT_NEAR(zb::test::dominant_frequency(signal, 44100), fx::kCarrierHz, 0.5);
        EXPECT_EQ(*std::max_element(wav.samples.begin(), wav.samples.end()), 8168);
    }
}

TEST_F(TfmPlugin, TwoStreamsAtOnceMatchEachAlone)
{
    std::string tfc = write(fx::tfc_busy_tune(), "busy.tfc");
    std::string tfd = write(fx::tfd_demo_tune(), "demo.tfd");
    constexpr int kCalls = 120;
    std::vector<int16_t> alone[2] = {decode_all(tfc, kCalls), decode_all(tfd, kCalls)};

    zb::host::Stream a(tfm()), b(tfm());
    std::string error;
    ASSERT_TRUE(a.open(tfc, 2, error)) << error;
    ASSERT_TRUE(b.open(tfd, 2, error)) << error;
    std::vector<int16_t> together[2];
    // One plug-in serves both streams, and their calls alternate slice by slice, so chip or tick
    // state shared between them would make one differ from its run alone.
    for (int i = 0; i < kCalls; ++i) {
        a.decode(together[0]);
        b.decode(together[1]);
    }
    EXPECT_EQ(together[0], alone[0]);
    EXPECT_EQ(together[1], alone[1]);
    // Two silent runs would match as well; these levels show that there was sound to compare.
    EXPECT_GT(zb::test::rms(zb::test::channel(alone[0], 1, 0)), 500);
    EXPECT_GT(zb::test::rms(zb::test::channel(alone[1], 1, 0)), 500);
}

// Fault: cut files led both interpreters outside the image.
TEST_F(TfmPlugin, CutFixturesPlay)
{
    struct Case {
        Bytes file;
        const char *path;
    } const cases[] = {{fx::tfc_carrier(), "x.tfc"}, {fx::tfd_carrier(), "x.tfd"}};
    for (const Case &c : cases) {
        for (size_t length = 0; length <= c.file.size(); ++length) {
            Open open(Bytes(c.file.begin(), c.file.begin() + static_cast<ptrdiff_t>(length)), c.path);
            // Three slices are 2400 samples and reach two ticks, at 882 and 1764. One call would
            // end before the first tick and read nothing from the stream.
            for (int i = 0; open.ok && i < 3; ++i)
                EXPECT_EQ(open.decode(), kSlice) << c.path << " cut at " << length;
        }
    }
}

// Fault: a tick that never ended hung the decode call.
TEST_F(TfmPlugin, EndlessTicksReturn)
{
    std::array<Bytes, 6> channels;
    channels.fill(fx::tfc_idle());
    // The loop goes straight back to its mark with no event between, while the other five channels
    // idle.
    channels[3] = {fx::kTfcLoopMark, fx::kTfcLoop};
    struct Case {
        Bytes file;
        const char *path;
    } const cases[] = {
        {fx::tfc_file(channels), "x.tfc"},
        {fx::Tfd().code(fx::kTfdLoopMark).write(0x40, 1).code(fx::kTfdLoop).bytes, "x.tfd"},
    };
    for (const Case &c : cases) {
        zb::test::Watchdog watchdog(20, c.path);
        Open open(c.file, c.path);
        ASSERT_TRUE(open.ok);
        // The first slice ends before any tick, so the first call that could hang is the second.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(open.decode(), kSlice) << c.path;
    }
}

TEST_F(TfmPlugin, CorpusTunesPlayThroughZbplay)
{
    for (const char *name : {"zxtune_unbeliev.tfc", "zxtune_mass_production.tfd"}) {
        std::string input = zb::test::corpus_dir() + "/tfm/" + name;
        ZB_REQUIRE_CORPUS_FILE(input);
        std::string output = zb::test::scratch_dir() + "/" + name + ".wav";
        zb::test::RunResult result = zb::test::run({zb::test::zbplay(), input, "-m", "150", "-o", output});
        ASSERT_EQ(result.exit_code, 0) << result.out;
        zb::test::Wav wav;
        ASSERT_TRUE(zb::test::read_wav(output, wav));
        // Both reach their closing idle loops past two minutes, and the quiet
        // rule ends them a few seconds later.
        EXPECT_GT(wav.frames(), 120u * 44100) << name;
        std::vector<double> signal = zb::test::channel(wav.samples, 1, 0);
        // The level is taken over the whole file, quiet ending included, so a few loud moments do
        // not pass for a tune.
        EXPECT_GT(zb::test::rms(signal), 1000) << name;
    }
}

}  // namespace
