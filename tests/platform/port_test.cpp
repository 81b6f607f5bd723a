// Message ports and messages: allocation with tags, the queue, replies, and
// WaitPort between threads under a watchdog.
#include <gtest/gtest.h>

#include <thread>

#include "platform/platform.h"
#include "platform/testing.h"
#include "support/watchdog.h"

namespace {

namespace hooks = zb::platform::testing;

ExecIFace *exec() { return zb::platform::exec(); }

// Tag values are passed as pointer-sized integers because the variable argument list carries no
// types to convert them. The name is a string literal, so it stays valid as long as any message.
Message *new_message(uint32_t size = 64)
{
    return static_cast<Message *>(exec()->AllocSysObjectTags(ASOT_MESSAGE, ASOMSG_Size, uintptr_t{size}, ASOMSG_Name,
                                                             reinterpret_cast<uintptr_t>("probe"), TAG_DONE));
}

// A negative bit leaves the signal tag out, and the port then picks a free bit of its own.
MsgPort *new_port(int bit = -1)
{
    return static_cast<MsgPort *>(
        bit < 0 ? exec()->AllocSysObjectTags(ASOT_PORT, TAG_DONE)
                : exec()->AllocSysObjectTags(ASOT_PORT, ASOPORT_Signal, uintptr_t(bit), TAG_DONE));
}

// Takes the allocation count before each test and demands the same count afterwards, so a test
// must free its ports and messages, including on the paths where an allocation fails.
class Ports : public ::testing::Test {
protected:
    void SetUp() override { allocations_ = hooks::outstanding_allocations(); }
    void TearDown() override
    {
        hooks::reset();
        EXPECT_EQ(hooks::outstanding_allocations(), allocations_);
    }
    size_t allocations_ = 0;
};

TEST_F(Ports, MessagesCarryTheirTags)
{
    // A size other than the helper's default of 64 shows that the length comes from the tag.
    Message *message = new_message(68);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->mn_Length, 68);
    EXPECT_STREQ(message->mn_Node.ln_Name, "probe");
    EXPECT_EQ(message->mn_Node.ln_Type, NT_MESSAGE);
    EXPECT_EQ(message->mn_ReplyPort, nullptr);
    exec()->FreeSysObject(ASOT_MESSAGE, message);
    EXPECT_EQ(new_message(sizeof(Message) - 1), nullptr) << "smaller than a message header";
    hooks::fail_allocation(1);
    EXPECT_EQ(new_message(), nullptr);
    // Armed again because one arming fails a single allocation, and the message above used it up.
    hooks::fail_allocation(1);
    EXPECT_EQ(new_port(), nullptr);
    exec()->FreeSysObject(ASOT_PORT, nullptr);
    exec()->FreeSysObject(ASOT_MESSAGE, nullptr);
}

TEST_F(Ports, PortsSignalTheirTaskOnTheirBit)
{
    // Runs on a fresh thread, which is a task with its own signal bits, so bit 31 is still free
    // whatever the test's main thread has allocated. An ASSERT in here leaves just the lambda.
    std::thread([] {
        MsgPort *fixed = new_port(1);
        ASSERT_NE(fixed, nullptr);
        EXPECT_EQ(fixed->mp_SigBit, 1);
        EXPECT_EQ(fixed->mp_SigTask, exec()->FindTask(nullptr));
        MsgPort *own = new_port();
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(own->mp_SigBit, 31) << "a port without a bit takes a free one";
        EXPECT_EQ(exec()->AllocSignal(31), -1);
        exec()->FreeSysObject(ASOT_PORT, own);
        EXPECT_EQ(exec()->AllocSignal(31), 31) << "and gives it back";
        // Signal bits run from 0 to 31, so 32 is refused.
        EXPECT_EQ(new_port(32), nullptr);

        Message *message = new_message();
        // Clears leftover signals so that the next reading shows what PutMsg raised. Bit 1 has the
        // mask 1 << 1, which is 2; SetSignal(0, 0) reads the mask without changing it.
        exec()->SetSignal(0, ~0u);
        exec()->PutMsg(fixed, message);
        EXPECT_EQ(exec()->SetSignal(0, 0), 2u);
        // Takes the message off the queue before it is freed, so the port does not keep a pointer
        // to released memory.
        exec()->GetMsg(fixed);
        exec()->FreeSysObject(ASOT_MESSAGE, message);
        exec()->FreeSysObject(ASOT_PORT, fixed);
    }).join();
}

TEST_F(Ports, QueueIsFirstInFirstOutAndRepliesComeBackMarked)
{
    MsgPort *port = new_port(1);
    MsgPort *reply_port = new_port(2);
    Message *first = new_message();
    Message *second = new_message();
    // Just the first message gets a reply port; the second keeps the null one it was created with,
    // to try the other path of ReplyMsg.
    first->mn_ReplyPort = reply_port;
    EXPECT_EQ(exec()->GetMsg(port), nullptr);
    exec()->PutMsg(port, first);
    exec()->PutMsg(port, second);
    exec()->PutMsg(port, first);  // already queued: it stays queued once
    EXPECT_EQ(exec()->GetMsg(port), first);
    EXPECT_EQ(exec()->GetMsg(port), second);
    EXPECT_EQ(exec()->GetMsg(port), nullptr);

    exec()->ReplyMsg(first);
    exec()->ReplyMsg(second);  // no reply port: goes nowhere
    EXPECT_EQ(exec()->GetMsg(reply_port), first);
    EXPECT_EQ(first->mn_Node.ln_Type, NT_REPLYMSG);
    EXPECT_EQ(exec()->GetMsg(reply_port), nullptr);

    for (Message *message : {first, second})
        exec()->FreeSysObject(ASOT_MESSAGE, message);
    for (MsgPort *p : {port, reply_port})
        exec()->FreeSysObject(ASOT_PORT, p);
    // The tests share this thread and so its signal mask; bits left by the ports used here would
    // otherwise still be set in a later test.
    exec()->SetSignal(0, ~0u);
}

TEST_F(Ports, WaitPortWithAQueuedMessageReturnsAtOnceAndKeepsTheBit)
{
    MsgPort *port = new_port(1);
    Message *message = new_message();
    exec()->SetSignal(0, ~0u);
    exec()->PutMsg(port, message);
    // WaitPort returns the head of the queue without removing it. With a message already there it
    // does not wait, so it does not consume the signal either; the next line reads bit 1 and
    // clears it in one call.
    EXPECT_EQ(exec()->WaitPort(port), message);
    EXPECT_EQ(exec()->SetSignal(0, 2), 2u) << "the port's bit is still set";
    EXPECT_EQ(exec()->GetMsg(port), message) << "and the message still queued";
    exec()->FreeSysObject(ASOT_MESSAGE, message);
    exec()->FreeSysObject(ASOT_PORT, port);
}

// A port made on one task and re-pointed at another wakes the other; many
// rounds through the watchdog.
TEST_F(Ports, RepointedPortWakesItsNewTask)
{
    // A lost wake-up would leave both threads waiting on each other for good, so the watchdog
    // bounds the test.
    zb::test::Watchdog watchdog(60, "port round trips");
    constexpr int kRounds = 5000;
    MsgPort *port = new_port(1);
    MsgPort *back = new_port(2);
    Message *message = new_message();
    message->mn_ReplyPort = back;
    std::thread receiver([&] {
        // The port was created on the main thread and would signal that one. The receiver
        // redirects it before reporting ready, and the main thread puts nothing on the port until
        // then. The store is atomic because both threads use the field.
        __atomic_store_n(&port->mp_SigTask, exec()->FindTask(nullptr), __ATOMIC_RELEASE);
        exec()->PutMsg(back, message);  // ready
        for (int i = 0; i < kRounds; ++i) {
            // The message stays queued after WaitPort, so GetMsg has to remove it before ReplyMsg
            // can put it on the other port.
            Message *got = exec()->WaitPort(port);
            ASSERT_EQ(exec()->GetMsg(port), got);
            exec()->ReplyMsg(got);
        }
    });
    __atomic_store_n(&back->mp_SigTask, exec()->FindTask(nullptr), __ATOMIC_RELEASE);
    // One pass more than the receiver makes: the first takes the ready message, the other 5000
    // take replies. The last pass sends nothing, since the receiver has finished its loop by then.
    for (int i = 0; i <= kRounds; ++i) {
        exec()->WaitPort(back);
        ASSERT_EQ(exec()->GetMsg(back), message);
        if (i < kRounds)
            exec()->PutMsg(port, message);
    }
    // Both ports and the message are shared with the receiver, so it must have ended before they
    // are freed.
    receiver.join();
    exec()->FreeSysObject(ASOT_MESSAGE, message);
    exec()->FreeSysObject(ASOT_PORT, port);
    exec()->FreeSysObject(ASOT_PORT, back);
    exec()->SetSignal(0, ~0u);
}

}  // namespace
