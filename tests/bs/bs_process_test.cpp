// ZB_BS.bin from the build's player folder, driven through its protocol as
// the bridge drives it: the start message, the start reply or the end
// notice, one tick per request, 0-byte answers after the end, the stop.
// Every test runs under a watchdog, since a lost answer would hang.
#include <gtest/gtest.h>

#include <algorithm>

#include "engines/protocol.h"
#include "fixtures/bs_fixture.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "support/test_paths.h"
#include "support/watchdog.h"

namespace {

using namespace zb::fixtures::bs;
using zb::fixtures::Bytes;
namespace hooks = zb::platform::testing;

ExecIFace *exec() { return zb::platform::exec(); }

constexpr uint32_t kTickBytes = 3528;

class BsProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        zb::platform::set_progdir(zb::test::progdir());
        library_ = exec()->OpenLibrary("dos.library", 52);
        dos_ = reinterpret_cast<DOSIFace *>(exec()->GetInterface(library_, "main", 1, nullptr));
        allocations_ = hooks::outstanding_allocations();
    }
    void TearDown() override
    {
        if (msg_ && msg_->process)
            stop();
        exec()->FreeSysObject(ASOT_PORT, port_);
        exec()->FreeSysObject(ASOT_MESSAGE, msg_);
        hooks::reset();
        EXPECT_EQ(hooks::outstanding_allocations(), allocations_);
        EXPECT_EQ(hooks::live_processes(), 0u);
        EXPECT_EQ(hooks::module_copies(), 0u);
        exec()->DropInterface(reinterpret_cast<Interface *>(dos_));
        exec()->CloseLibrary(library_);
    }

    // Starts the module on `image`; true when it replied, false when the
    // message came back as its end notice.
    bool start(Bytes image)
    {
        image_ = std::move(image);
        msg_ = static_cast<bs_player_msg *>(
            exec()->AllocSysObjectTags(ASOT_MESSAGE, ASOMSG_Size, uintptr_t{sizeof(bs_player_msg)}, TAG_DONE));
        port_ = static_cast<MsgPort *>(
            exec()->AllocSysObjectTags(ASOT_PORT, ASOPORT_Signal, uintptr_t{ENGINE_ANSWER_BIT}, TAG_DONE));
        constexpr size_t kFirst = offsetof(bs_player_msg, return_code);
        memset(reinterpret_cast<uint8_t *>(msg_) + kFirst, 0, sizeof(bs_player_msg) - kFirst);
        msg_->message.mn_ReplyPort = port_;
        msg_->reply_port = port_;
        msg_->file_data = image_.data();
        msg_->file_data_size = static_cast<uint32_t>(image_.size());
        msg_->pcm_buffer = buffer_.data();
        msg_->pcm_buffer_size = kTickBytes;
        void *seg_list = dos_->LoadSeg("PROGDIR:Plugins/data/ZB_BS.bin");
        EXPECT_NE(seg_list, nullptr) << "the build's ZB_BS.bin";
        msg_->process = dos_->CreateNewProcTags(NP_Name, reinterpret_cast<uintptr_t>("ZB_BS.bin"), NP_Seglist,
                                                reinterpret_cast<uintptr_t>(seg_list), NP_FreeSeglist, uintptr_t{1},
                                                NP_StackSize, uintptr_t{0x100000}, NP_NotifyOnDeathMessage,
                                                reinterpret_cast<uintptr_t>(msg_), TAG_DONE);
        EXPECT_NE(msg_->process, nullptr);
        exec()->PutMsg(dos_->ProcessPort(msg_->process), &msg_->message);
        exec()->WaitPort(port_);
        exec()->GetMsg(port_);
        exec()->SetSignal(0, ENGINE_ANSWER_SIGNAL);
        bool replied = msg_->message.mn_Node.ln_Type == NT_REPLYMSG;
        if (!replied)
            msg_->process = nullptr;
        return replied;
    }

    // One request: the bytes of its answer.
    uint32_t request()
    {
        msg_->reply_task = exec()->FindTask(nullptr);
        exec()->Signal(msg_->process, msg_->request_mask);
        exec()->Wait(ENGINE_ANSWER_SIGNAL);
        uint32_t bytes = msg_->pcm_bytes;
        msg_->pcm_bytes = 0;
        return bytes;
    }

    // Stops the module: its return code.
    int32_t stop()
    {
        exec()->Signal(msg_->process, msg_->stop_mask);
        exec()->WaitPort(port_);
        exec()->GetMsg(port_);
        exec()->SetSignal(0, ENGINE_ANSWER_SIGNAL);
        EXPECT_EQ(msg_->process, nullptr) << "the module clears it before it ends";
        msg_->process = nullptr;
        return msg_->return_code;
    }

    bool silent() const
    {
        return std::all_of(buffer_.begin(), buffer_.end(), [](int16_t s) { return s == 0; });
    }

    Bytes image_;
    std::array<int16_t, kTickBytes / 2> buffer_{};
    bs_player_msg *msg_ = nullptr;
    zb::test::Watchdog watchdog_{60, "a ZB_BS.bin test"};

private:
    Library *library_ = nullptr;
    DOSIFace *dos_ = nullptr;
    MsgPort *port_ = nullptr;
    size_t allocations_ = 0;
};

// Fault: a byte count written after the answer signal lets the bridge read
// the 0 it left there and take it for the end of the tune.
TEST_F(BsProcess, AnswersOneTickPerRequestThenZeroBytesUntilStopped)
{
    ASSERT_TRUE(start(file(one_note({13, 1}, looped_sine()))));
    EXPECT_EQ(msg_->play_time_ms, 1920u);
    for (int answer = 0; answer < 96; ++answer) {
        buffer_.fill(0x5A5A);
        ASSERT_EQ(request(), kTickBytes) << "answer " << answer;
        EXPECT_EQ(silent(), answer < 5) << "answer " << answer << ": 100 ms of silence, then the note";
    }
    for (int answer = 0; answer < 3; ++answer)
        EXPECT_EQ(request(), 0u) << "after the end";
    EXPECT_EQ(stop(), 0);
}

TEST_F(BsProcess, WritesSamplesAsUnsignedBytesTimes256)
{
    Tune tune = one_note({13, 1}, looped_sine());
    tune.instruments[0].sample.assign(32, 127);
    ASSERT_TRUE(start(file(tune)));
    for (int answer = 0; answer < 6; ++answer)
        ASSERT_EQ(request(), kTickBytes);
    // One voice at full volume on the left: (127 / 4) x 256; the right is still.
    EXPECT_EQ(buffer_[2 * 100], 31 * 256);
    EXPECT_EQ(buffer_[2 * 100 + 1], 0);
}

TEST_F(BsProcess, AStopWhileItWaitsEndsItWithZero)
{
    ASSERT_TRUE(start(file(one_note({13, 1}, looped_sine()))));
    EXPECT_EQ(stop(), 0);
}

// Fault: the module converted the player's own image in place, so a second
// stream of the same file, or a re-open, found signs and records flipped.
TEST_F(BsProcess, LeavesThePlayersImageAsTheFileWas)
{
    Tune tune = one_note({13, 1}, looped_sine());
    tune.variant = Variant::V2;
    tune.synth_tables = {table_of(sine_cycle(64))};
    tune.instruments[1].synth = true;
    tune.instruments[1].eg = {1, 0, 4, 1, 2};
    Bytes original = file(tune);
    ASSERT_TRUE(start(original));
    ASSERT_EQ(request(), kTickBytes);
    EXPECT_EQ(image_, original);
    EXPECT_EQ(stop(), 0);
}

struct Refused {
    const char *name;
    Bytes image;
};
void PrintTo(const Refused &refused, std::ostream *out) { *out << refused.name; }

class BsProcessRefuses : public BsProcess, public ::testing::WithParamInterface<Refused> {};

TEST_P(BsProcessRefuses, WithCode20AndNoReply)
{
    EXPECT_FALSE(start(GetParam().image));
    EXPECT_EQ(msg_->return_code, ENGINE_FAILED);
}

Bytes with(Bytes bytes, size_t at, std::initializer_list<uint8_t> values)
{
    std::copy(values.begin(), values.end(), bytes.begin() + static_cast<ptrdiff_t>(at));
    return bytes;
}

Bytes tune_bytes() { return file(one_note({13, 1}, looped_sine())); }

// The tune without its last `missing` bytes.
Bytes cut_tune(size_t missing)
{
    Bytes bytes = tune_bytes();
    bytes.resize(bytes.size() - missing);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(Images, BsProcessRefuses,
                         ::testing::Values(Refused{"NotASoundmonModule", with(tune_bytes(), 26, {'V', '.', '4'})},
                                           Refused{"NoSteps", with(tune_bytes(), 30, {0, 0})},
                                           Refused{"ASamplePastTheEnd", cut_tune(1)},
                                           Refused{"TooShortForAHeader", cut_tune(tune_bytes().size() - 40)},
                                           Refused{"AnEmptyFile", Bytes{}}),
                         [](const ::testing::TestParamInfo<Refused> &info) { return std::string(info.param.name); });

TEST_F(BsProcess, RefusesToStartWithoutItsCLibrary)
{
    hooks::set_library_missing("newlib.library", true);
    EXPECT_FALSE(start(tune_bytes()));
    EXPECT_EQ(msg_->return_code, ENGINE_FAILED);
}

}  // namespace
