// ZB_PSF, ZB_BS and ZB_XMP against the process-style test module, through
// the player stand-in. Every test runs under a watchdog, in case a lost
// answer outlasts the bridges' own time-out.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "bridge_test_support.h"
#include "engines/protocol.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "support/watchdog.h"

namespace {

using namespace zb::test_module;
namespace hooks = zb::platform::testing;

constexpr int kLimitSeconds = 60;

struct ProcessBridge {
    const char *name;
    const char *file_name;
    const char *mark;
    uint32_t frames;  // per answer of the test module
    // What a stream whose module was given up on keeps for good: the
    // message, its reply port, the bridge's sample buffer (PSF, BS), its
    // path copy (PSF, XMP) or image copy (BS), and the ended process's own
    // port, whose end notice nobody takes.
    size_t kept_allocations;
};

const ProcessBridge kPsf = {"ZB_PSF", "song.psf", "PSF\x01", kPsfFrames, 5};
const ProcessBridge kBs = {"ZB_BS", "tune.bs", "", kBsFrames, 5};
const ProcessBridge kXmp = {"ZB_XMP", "tune.mod", "", kXmpFrames, 4};
const ProcessBridge kAll[] = {kPsf, kBs, kXmp};

void PrintTo(const ProcessBridge &bridge, std::ostream *out) { *out << bridge.name; }

// How often `text` stands in `said`.
size_t count_of(const std::string &said, const std::string &text)
{
    size_t count = 0;
    for (size_t at = said.find(text); at != std::string::npos; at = said.find(text, at + 1))
        ++count;
    return count;
}

class ProcessBridgeTest : public zb::test::BridgeTest {
protected:
    std::string file(const ProcessBridge &bridge, const Control &control)
    {
        std::vector<uint8_t> bytes = zb::test::module_file(bridge.mark, control);
        memcpy(bytes.data() + 26, "V.3", 3);  // what ZB_BS's test wants; the others do not look
        return zb::test::write_file(folder_, bridge.file_name, bytes);
    }

    // Decodes until the end, checking that every answer is one block whose
    // samples all hold `first`, `first` + 1, ...
    void expect_blocks(zb::host::Stream &stream, const ProcessBridge &bridge, int blocks, int first = 1)
    {
        for (int i = 0; i < blocks; ++i) {
            std::vector<int16_t> samples;
            ASSERT_EQ(stream.decode(samples), static_cast<int32_t>(bridge.frames)) << bridge.name << " answer " << i;
            ASSERT_EQ(samples.size(), bridge.frames * stream.layout().channels);
            EXPECT_EQ(std::count(samples.begin(), samples.end(), first + i), static_cast<ptrdiff_t>(samples.size()))
                << bridge.name << " answer " << i;
        }
    }

    zb::test::Watchdog watchdog_{kLimitSeconds, "a process bridge test"};
};

TEST_F(ProcessBridgeTest, PlaysToTheZeroByteAnswerAndAsksAgainAfterIt)
{
    for (const ProcessBridge &bridge : kAll) {
        auto stream = open(bridge.name, file(bridge, zb::test::module_control(kPlay, 3)));
        ASSERT_TRUE(stream) << bridge.name;
        const Zumbra &block = stream->block();
        EXPECT_EQ(block.frequency, 44100u);
        EXPECT_EQ(block.channel_count, 2u);
        EXPECT_EQ(block.bytes_per_sample, 2u);
        EXPECT_EQ(block.interleaved, 1);
        EXPECT_EQ(block.stereo_mix, 25u);
        EXPECT_EQ(block.pcm_right, block.pcm_buffer + 1);
        expect_blocks(*stream, bridge, 3);
        std::vector<int16_t> samples;
        EXPECT_EQ(stream->decode(samples), 0) << bridge.name << ": the 0-byte answer ends the piece";
        EXPECT_EQ(stream->decode(samples), 0) << bridge.name << ": a new request after the end answers 0 again";
        stream->close();
        EXPECT_EQ(block.plugin_data, nullptr);
        EXPECT_EQ(block.pcm_buffer, nullptr);
        EXPECT_EQ(block.pcm_right, nullptr);
        expect_nothing_left(bridge.name);
    }
}

TEST_F(ProcessBridgeTest, FillsTheBlockFromWhatTheModuleReports)
{
    auto psf = open("ZB_PSF", file(kPsf, zb::test::module_control(kPlay, 4)));
    ASSERT_TRUE(psf);
    EXPECT_STREQ(psf->block().title, "Test Game: Test Song");
    EXPECT_STREQ(psf->block().genre, "Test");
    EXPECT_STREQ(psf->block().comment, "note");
    EXPECT_EQ(psf->block().play_time_ms, 4 * kPsfFrames * 1000 / 44100);

    // The Soundmon module reads its control record within the image size
    // that the message carries.
    auto bs = open("ZB_BS", file(kBs, zb::test::module_control(kPlay, 7)));
    ASSERT_TRUE(bs);
    EXPECT_EQ(bs->block().play_time_ms, 7u * 20);
    EXPECT_STREQ(bs->block().title, "");
}

TEST_F(ProcessBridgeTest, StartFailureLeavesNothingBehind)
{
    for (const ProcessBridge &bridge : kAll) {
        EXPECT_FALSE(open(bridge.name, file(bridge, zb::test::module_control(kFail, 3)))) << bridge.name;
        expect_nothing_left(bridge.name);
    }
}

// The PSF module used to be trusted while it left its song record behind.
TEST_F(ProcessBridgeTest, PsfStartFailureIsSeenByItsReturnCode)
{
    EXPECT_FALSE(open("ZB_PSF", file(kPsf, zb::test::module_control(kFailLeavingInfo, 3))));
}

TEST_F(ProcessBridgeTest, EveryFailedStepOfOpenLeavesNothingBehind)
{
    for (const ProcessBridge &bridge : kAll) {
        std::string path = file(bridge, zb::test::module_control(kPlay, 1));
        bool opened = false;
        for (size_t nth = 1; nth < 32 && !opened; ++nth) {
            hooks::fail_allocation(nth);
            auto stream = open(bridge.name, path);
            hooks::fail_allocation(0);
            opened = stream != nullptr;
            if (!opened)
                expect_nothing_left(
                    (std::string(bridge.name) + " with allocation " + std::to_string(nth) + " failing").c_str());
        }
        EXPECT_TRUE(opened) << bridge.name << " never opened";
    }
}

TEST_F(ProcessBridgeTest, MissingModuleFailsTheOpen)
{
    zb::platform::set_progdir(folder_);
    for (const ProcessBridge &bridge : kAll)
        EXPECT_FALSE(open(bridge.name, file(bridge, zb::test::module_control(kPlay, 1)))) << bridge.name;
}

// An open that fails, then the player's own close. A start reply that comes
// after the engine time-out is a reply, not the end: the failed open's close
// takes it, stops the module and waits for its real end notice.
// Fault: the close took a late start reply for the end notice and freed the
// message, its port and the sample buffer under the module, which read them
// on (heap-use-after-free) and was left running.
TEST_F(ProcessBridgeTest, CloseAfterFailedOrLateStartLeavesNothing)
{
    // The late reply comes after the open's time-out, and well within the
    // close's.
    setenv("ZB_ENGINE_TIMEOUT", "0.25", 1);
    const struct {
        Action action;
        const char *what;
    } cases[] = {
        {kFail, "a failed start"},
        {kLateStart, "a start reply 300 ms late, while the close waits"},
        {kStartAtStop, "a start reply that the close's stop brings"},
    };
    for (const auto &c : cases) {
        for (const ProcessBridge &bridge : kAll) {
            const zb::host::Plugin &plugin = this->plugin(bridge.name);
            std::string path = file(bridge, zb::test::module_control(c.action, 1));
            std::vector<uint8_t> image = zb::test::module_file(bridge.mark, zb::test::module_control(c.action, 1));
            Zumbra block{};
            block.open_mode = open_mode(plugin);
            block.file_data = image.data();
            block.file_data_size = static_cast<uint32_t>(image.size());
            EXPECT_EQ(plugin.iface->OpenPlayer(plugin.iface, path.c_str(), &block), 0u)
                << bridge.name << ", " << c.what;
            plugin.iface->ClosePlayer(plugin.iface, &block);
            plugin.iface->ClosePlayer(plugin.iface, &block);
            EXPECT_EQ(block.plugin_data, nullptr);
            EXPECT_EQ(block.pcm_buffer, nullptr);
            std::string said = hooks::take_debug_output();
            EXPECT_EQ(said.find("left running"), std::string::npos) << bridge.name << ", " << c.what << ":\n" << said;
            expect_nothing_left((std::string(bridge.name) + ", " + c.what).c_str());
        }
    }
    unsetenv("ZB_ENGINE_TIMEOUT");
}

// A module whose process ended after its start reply used to leave the
// decode waiting for an answer that never came.
TEST_F(ProcessBridgeTest, ModuleThatEndsAfterItsStartEndsTheDecode)
{
    for (const ProcessBridge &bridge : kAll) {
        auto stream = open(bridge.name, file(bridge, zb::test::module_control(kEndAfterStart, 3)));
        ASSERT_TRUE(stream) << bridge.name;
        std::vector<int16_t> samples;
        EXPECT_EQ(stream->decode(samples), 0) << bridge.name;
        EXPECT_EQ(stream->decode(samples), 0) << bridge.name;
        stream->close();
        expect_nothing_left(bridge.name);
    }
}

// A module that stops answering: the decode gives up after the engine
// time-out with an error, the module is stopped as the close stops it, and
// nothing of it is left.
TEST_F(ProcessBridgeTest, ModuleThatFallsSilentIsStoppedWithinTheTimeOut)
{
    setenv("ZB_ENGINE_TIMEOUT", "0.2", 1);
    for (const ProcessBridge &bridge : kAll) {
        auto stream = open(bridge.name, file(bridge, zb::test::module_control(kFallSilent, 2)));
        ASSERT_TRUE(stream) << bridge.name;
        expect_blocks(*stream, bridge, 2);
        auto asked = std::chrono::steady_clock::now();
        std::vector<int16_t> samples;
        EXPECT_EQ(stream->decode(samples), 0) << bridge.name;
        EXPECT_EQ(stream->last_result(), -1) << bridge.name;
        EXPECT_TRUE(stream->failed()) << bridge.name;
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5)) << bridge.name;
        EXPECT_EQ(stream->decode(samples), 0) << bridge.name << ": the stopped module ends the piece";
        stream->close();
        expect_nothing_left(bridge.name);
    }
    unsetenv("ZB_ENGINE_TIMEOUT");
}

// Outside zbplay, which refuses a bad ZB_ENGINE_TIMEOUT, the bridge reads the
// variable once per open by the one rule, says once that a value is no
// number of seconds, and waits the default.
// Fault: the bridge took whatever strtod read (0x10 as 16 s, 1e-300 as 1 ms),
// fell back to 10 s without a word, and read the variable at every request.
TEST_F(ProcessBridgeTest, BadEngineTimeoutIsNamedOnceWithTheWaitUsedInstead)
{
    for (const char *value : {"0x10", "1e-300", " 5", "inf"}) {
        setenv("ZB_ENGINE_TIMEOUT", value, 1);
        auto stream = open("ZB_PSF", file(kPsf, zb::test::module_control(kPlay, 2)));
        ASSERT_TRUE(stream) << value;
        expect_blocks(*stream, kPsf, 2);
        stream->close();
        std::string said = hooks::take_debug_output();
        EXPECT_EQ(count_of(said, "ZB_ENGINE_TIMEOUT="), 1u) << value << ":\n" << said;
        EXPECT_NE(said.find(std::string("ZB_ENGINE_TIMEOUT=\"") + value +
                            "\" is not a number of seconds above 0 and at most 86400: waiting 10 s instead\n"),
                  std::string::npos)
            << said;
    }
    unsetenv("ZB_ENGINE_TIMEOUT");
}

// A module that gives its message back again and again when told to stop,
// instead of ending: the close gives up on it after one engine time-out in
// all, and says so once.
// Fault: each message that the stop took started a fresh time-out, so the
// close waited for ever.
TEST_F(ProcessBridgeTest, ModuleThatKeepsReplyingAtTheStopIsGivenUpOnWithinOneTimeOut)
{
    setenv("ZB_ENGINE_TIMEOUT", "0.2", 1);
    for (const ProcessBridge &bridge : kAll) {
        auto stream = open(bridge.name, file(bridge, zb::test::module_control(kRepliesAtStop, 1)));
        ASSERT_TRUE(stream) << bridge.name;
        expect_blocks(*stream, bridge, 1);
        auto asked = std::chrono::steady_clock::now();
        stream->close();
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2)) << bridge.name;
        stream.reset();
        std::string said = hooks::take_debug_output();
        EXPECT_EQ(count_of(said, "left running"), 1u) << bridge.name << ":\n" << said;
        ASSERT_TRUE(all_modules_ended()) << bridge.name;
        expect_kept(bridge.kept_allocations, bridge.name);
    }
    unsetenv("ZB_ENGINE_TIMEOUT");
}

// A module that writes why it fails during a decode: its line reaches that
// decode's failure, before the bridge's own.
// Fault: a module's lines went to the open's capture, already ended, and the
// failure gave only "did not answer in time".
TEST_F(ProcessBridgeTest, DecodeFailureKeepsTheModulesReason)
{
    setenv("ZB_ENGINE_TIMEOUT", "0.2", 1);
    for (const ProcessBridge &bridge : kAll) {
        auto stream = open(bridge.name, file(bridge, zb::test::module_control(kSaysWhy, 2)));
        ASSERT_TRUE(stream) << bridge.name;
        expect_blocks(*stream, bridge, 2);
        EXPECT_EQ(stream->said(), "") << bridge.name;
        std::vector<int16_t> samples;
        EXPECT_EQ(stream->decode(samples), 0) << bridge.name;
        EXPECT_TRUE(stream->failed()) << bridge.name;
        EXPECT_EQ(stream->said(),
                  std::string(kReason) + "\n" + bridge.name + ".zbplug: the engine module did not answer in time")
            << bridge.name;
        stream->close();
        hooks::take_debug_output();
        expect_nothing_left(bridge.name);
    }
    unsetenv("ZB_ENGINE_TIMEOUT");
}

// A module given up on at any moment goes on with all it holds: it reads its
// whole file (a Soundmon module its image, writing into it too), fills its
// sample buffer and answers, after the player has closed the stream and
// freed what is the player's. Everything it touches must still be there
// (the sanitizer build sees any of it freed), and the stream says once that
// it left the module running.
// Fault: ZB_BS handed the module the player's file image, which the player
// freed when the open failed; the module then read it (heap-use-after-free).
class GivenUpOnTest : public ProcessBridgeTest, public ::testing::WithParamInterface<ProcessBridge> {};

TEST_P(GivenUpOnTest, ModuleGivenUpOnAtAnyMomentKeepsAllItHolds)
{
    const ProcessBridge &bridge = GetParam();
    setenv("ZB_ENGINE_TIMEOUT", "0.2", 1);
    const struct {
        Moment moment;
        uint8_t blocks;  // answered before
        const char *what;
    } cases[] = {
        {kBeforeStartReply, 0, "before its start reply"},
        {kAtFirstRequest, 0, "after its start reply, at the first request"},
        {kAfterBlocks, 2, "in a decode"},
        {kAtStop, 2, "at the close"},
    };
    for (const auto &c : cases) {
        std::string when = std::string(bridge.name) + ", given up on " + c.what;
        auto stream = open(bridge.name, file(bridge, zb::test::stubborn_control(c.moment, c.blocks)));
        std::vector<int16_t> samples;
        if (c.moment == kBeforeStartReply) {
            EXPECT_FALSE(stream) << when;
        } else {
            ASSERT_TRUE(stream) << when;
            expect_blocks(*stream, bridge, c.blocks);
            EXPECT_EQ(stream->decode(samples), 0) << when;
            EXPECT_EQ(stream->failed(), c.moment != kAtStop) << when;
            stream->close();
            stream.reset();
        }
        std::string said = hooks::take_debug_output();
        EXPECT_EQ(count_of(said, "left running"), 1u) << when << ":\n" << said;
        ASSERT_TRUE(all_modules_ended()) << when;
        expect_kept(bridge.kept_allocations, when);
    }
    unsetenv("ZB_ENGINE_TIMEOUT");
}

INSTANTIATE_TEST_SUITE_P(ProcessBridges, GivenUpOnTest, ::testing::ValuesIn(kAll),
                         [](const ::testing::TestParamInfo<ProcessBridge> &info) {
                             return std::string(info.param.name);
                         });

// A module that answers and ends at once: the answer is delivered, and the
// end comes with the next decode, whichever the bridge sees first. (Not
// ZB_XMP: its samples are in the module's own buffer, which ends with it.)
// Fault: an end notice found beside the answer made the decode return 0, and
// the last block was lost.
TEST_F(ProcessBridgeTest, AnswerThenEndDeliversTheAnswerThenTheEnd)
{
    for (int run = 0; run < 40; ++run) {
        const ProcessBridge &bridge = run % 2 ? kBs : kPsf;
        auto stream = open(bridge.name, file(bridge, zb::test::module_control(kEndAtAnswer, 3)));
        ASSERT_TRUE(stream) << bridge.name;
        expect_blocks(*stream, bridge, 1);
        std::vector<int16_t> samples;
        EXPECT_EQ(stream->decode(samples), 0) << bridge.name << " run " << run;
        EXPECT_FALSE(stream->failed()) << bridge.name << " run " << run;
        stream->close();
        expect_nothing_left(bridge.name);
    }
}

// Two streams on one task, as when the player opens the next file while
// the current one plays: the answer bit is the task's, so one stream's
// wake-up may be the other's. Stream B's module falls silent while A's
// module ends (A's end notice sets the bit during B's wait) or, given up on,
// answers late: B waits on for its own answer and fails after the whole
// time-out.
// Fault: B took the other wake-up for its answer and returned 0 frames, the
// clean end of its piece, after 21 ms.
TEST_F(ProcessBridgeTest, WakeUpThatIsNotItsAnswerLeavesTheStreamWaiting)
{
    setenv("ZB_ENGINE_TIMEOUT", "0.3", 1);
    const struct {
        Control other;
        bool other_given_up;
        const char *what;
    } cases[] = {
        {zb::test::module_control(kEndAfterAnswer, 3), false, "an end notice"},
        {zb::test::stubborn_control(kAfterBlocks, 1), true, "a late answer of a module given up on"},
    };
    for (const auto &c : cases) {
        auto a = open("ZB_PSF", file(kPsf, c.other));
        auto b = open("ZB_BS", file(kBs, zb::test::module_control(kFallSilent, 1)));
        ASSERT_TRUE(a && b) << c.what;
        expect_blocks(*b, kBs, 1);
        expect_blocks(*a, kPsf, 1);
        std::vector<int16_t> samples;
        if (c.other_given_up) {
            EXPECT_EQ(a->decode(samples), 0);
            EXPECT_TRUE(a->failed());
        }
        auto asked = std::chrono::steady_clock::now();
        EXPECT_EQ(b->decode(samples), 0) << c.what;
        EXPECT_TRUE(b->failed()) << c.what;
        EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(250)) << c.what;
        a.reset();
        b.reset();
        ASSERT_TRUE(all_modules_ended()) << c.what;
        hooks::take_debug_output();
        expect_kept(c.other_given_up ? kPsf.kept_allocations : 0, c.what);
    }
    unsetenv("ZB_ENGINE_TIMEOUT");
}

// A process that ends straight after its start reply races the bridge for
// the message: the end notice used to be sent on from a message and a port
// that the bridge had already freed. (Not the PSF module: its song record
// must outlive the bridge's reading of it.)
TEST_F(ProcessBridgeTest, ModuleThatEndsAtItsReplyIsTakenBackSafely)
{
    for (int run = 0; run < 200; ++run) {
        const ProcessBridge &bridge = run % 2 ? kBs : kXmp;
        auto stream = open(bridge.name, file(bridge, zb::test::module_control(kEndAtReply, 3)));
        if (stream) {
            std::vector<int16_t> samples;
            EXPECT_EQ(stream->decode(samples), 0) << bridge.name << " run " << run;
            stream->close();
        }
        expect_nothing_left(bridge.name);
    }
}

// A process that ends between requests signals the task its reply port
// points at while nobody waits there. Another stream's next request on that
// task used to take that signal for its answer and end as an empty answer.
TEST_F(ProcessBridgeTest, EndNoticeOfOneStreamDoesNotEndAnother)
{
    auto steady = open("ZB_XMP", file(kXmp, zb::test::module_control(kPlay, 3)));
    auto leaving = open("ZB_BS", file(kBs, zb::test::module_control(kEndAfterAnswer, 3)));
    ASSERT_TRUE(steady && leaving);
    expect_blocks(*leaving, kBs, 1);
    while (hooks::live_processes() > 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // its end notice follows at once
    expect_blocks(*steady, kXmp, 2);
    std::vector<int16_t> samples;
    EXPECT_EQ(leaving->decode(samples), 0);
    EXPECT_EQ(steady->decode(samples), static_cast<int32_t>(kXmpFrames));
}

// Fault: an answer larger than the sample buffer was passed on as frames
// that the player read past the buffer (ZB_XMP: a heap read overflow).
TEST_F(ProcessBridgeTest, OversizeAnswerIsCutToTheBuffer)
{
    const struct {
        ProcessBridge bridge;
        int32_t frames;
    } cases[] = {{kPsf, 0x30000 / 4}, {kBs, 3528 / 4}, {kXmp, kXmpBufferBytes / 4}};
    for (const auto &c : cases) {
        auto stream = open(c.bridge.name, file(c.bridge, zb::test::module_control(kOversize, 2)));
        ASSERT_TRUE(stream) << c.bridge.name;
        std::vector<int16_t> samples;
        EXPECT_EQ(stream->decode(samples), c.frames) << c.bridge.name;
    }
}

TEST_F(ProcessBridgeTest, XmpMonoLeavesTheRightChannelAlone)
{
    auto stream = open("ZB_XMP", file(kXmp, zb::test::module_control(kPlay, 2, 1, 22050)));
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->block().channel_count, 1u);
    EXPECT_EQ(stream->block().frequency, 22050u);
    EXPECT_EQ(stream->block().pcm_right, nullptr);
    expect_blocks(*stream, kXmp, 2);
}

// The decode divides by the module's channel count: a module that reports
// none, or more than two, or no rate, used to be taken at its word.
TEST_F(ProcessBridgeTest, XmpRequiresOneOrTwoChannelsAndARate)
{
    const struct {
        uint8_t channels;
        uint32_t frequency;
    } cases[] = {{0, 44100}, {3, 44100}, {2, 0}};
    for (const auto &c : cases) {
        EXPECT_FALSE(open("ZB_XMP", file(kXmp, zb::test::module_control(kPlay, 2, c.channels, c.frequency))))
            << int(c.channels) << " channels at " << c.frequency << " Hz";
        expect_nothing_left("after a refused module");
    }
}

TEST_F(ProcessBridgeTest, TwoStreamsOfOneBridgeHaveTheirOwnModule)
{
    for (const ProcessBridge &bridge : kAll) {
        std::string path = file(bridge, zb::test::module_control(kPlay, 3));
        auto first = open(bridge.name, path);
        auto second = open(bridge.name, path);
        ASSERT_TRUE(first && second) << bridge.name;
        for (int i = 0; i < 3; ++i) {
            expect_blocks(*first, bridge, 1, 1 + i);
            expect_blocks(*second, bridge, 1, 1 + i);
        }
    }
}

// Open, decode and close of one stream may come from different tasks of
// the player: the answers and the end notice must find the task that waits.
TEST_F(ProcessBridgeTest, OpenDecodeAndCloseFromDifferentTasks)
{
    for (const ProcessBridge &bridge : kAll) {
        auto stream = open(bridge.name, file(bridge, zb::test::module_control(kPlay, 4)));
        ASSERT_TRUE(stream) << bridge.name;
        for (int i = 0; i < 4; ++i)
            std::thread([&] { expect_blocks(*stream, bridge, 1, 1 + i); }).join();
        std::thread([&] { stream->close(); }).join();
        expect_nothing_left(bridge.name);
    }
}

TEST_F(ProcessBridgeTest, ManyStreamsInARow)
{
    for (int run = 0; run < 50; ++run) {
        const ProcessBridge &bridge = kAll[run % 3];
        auto stream =
            open(bridge.name, file(bridge, zb::test::module_control(run % 4 == 3 ? kEndAfterStart : kPlay, 2)));
        ASSERT_TRUE(stream) << bridge.name << " run " << run;
        std::vector<int16_t> samples;
        stream->decode(samples);
        stream->close();
    }
}

}  // namespace
