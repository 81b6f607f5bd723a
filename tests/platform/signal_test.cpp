// Tasks and signals: allocation, Wait and SetSignal, and signals between
// threads, repeated under a watchdog.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/platform.h"
#include "support/watchdog.h"

namespace {

ExecIFace *exec() { return zb::platform::exec(); }

TEST(Signals, AllocationHandsOutFreeUserBits)
{
    std::thread([] {
        EXPECT_EQ(exec()->AllocSignal(-1), 31);
        EXPECT_EQ(exec()->AllocSignal(-1), 30);
        EXPECT_EQ(exec()->AllocSignal(31), -1) << "taken";
        EXPECT_EQ(exec()->AllocSignal(20), 20);
        EXPECT_EQ(exec()->AllocSignal(SIGB_DOS), -1) << "the system's bits are never handed out";
        EXPECT_EQ(exec()->AllocSignal(32), -1);
        exec()->FreeSignal(31);
        EXPECT_EQ(exec()->AllocSignal(-1), 31);
        for (int i = 0; i < 13; ++i)
            EXPECT_GE(exec()->AllocSignal(-1), 16);
        EXPECT_EQ(exec()->AllocSignal(-1), -1) << "all 16 user bits are taken";
    }).join();
}

TEST(Signals, WaitReturnsAndClearsOnlyTheBitsAsked)
{
    std::thread([] {
        Task *self = exec()->FindTask(nullptr);
        exec()->SetSignal(0, ~0u);
        exec()->Signal(self, 0x30000);
        EXPECT_EQ(exec()->Wait(0x10000 | 0x40000), 0x10000u);
        EXPECT_EQ(exec()->SetSignal(0, 0), 0x20000u) << "a bit not waited for stays";
        EXPECT_EQ(exec()->SetSignal(0x5, 0x4), 0x20000u);
        EXPECT_EQ(exec()->SetSignal(0, 0), 0x20004u) << "only the masked bits change";
        EXPECT_EQ(exec()->Wait(0), 0u);
        EXPECT_EQ(exec()->FindTask("someone"), nullptr);
    }).join();
}

// The bounded wait: 0 once the time is up, the bits as Wait gives them when
// they come in time (also from another task while it waits).
TEST(Signals, WaitTimeoutReturnsWhatArrivedOrNothing)
{
    std::thread([] {
        Task *self = exec()->FindTask(nullptr);
        exec()->SetSignal(0, ~0u);
        EXPECT_EQ(exec()->WaitTimeout(0x10000, 20), 0u);
        exec()->Signal(self, 0x30000);
        EXPECT_EQ(exec()->WaitTimeout(0x10000, 20), 0x10000u);
        EXPECT_EQ(exec()->SetSignal(0, 0), 0x20000u) << "a bit not waited for stays";
        exec()->SetSignal(0, ~0u);
        std::thread late([self] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            exec()->Signal(self, 0x40000);
        });
        EXPECT_EQ(exec()->WaitTimeout(0x40000, 60000), 0x40000u);
        late.join();
        EXPECT_EQ(exec()->WaitTimeout(0, 60000), 0u) << "an empty set does not wait";
    }).join();
}

// A signal to a task that has ended reaches no task: neither this one nor
// one that was alive with it (so never at its address). The sanitizer build
// sees any use of the ended task's memory.
TEST(Signals, SignalToAnEndedTaskDoesNothing)
{
    constexpr uint32_t kBit = 0x10000;
    std::atomic<bool> signalled{false};
    std::atomic<Task *> other_task{nullptr};
    uint32_t other_received = ~0u;
    std::thread other([&] {
        exec()->SetSignal(0, ~0u);
        other_task = exec()->FindTask(nullptr);
        while (!signalled)
            std::this_thread::yield();
        other_received = exec()->SetSignal(0, 0);
    });
    while (!other_task)
        std::this_thread::yield();
    Task *ended = nullptr;
    std::thread([&] { ended = exec()->FindTask(nullptr); }).join();
    ASSERT_NE(ended, other_task.load());

    exec()->SetSignal(0, kBit);
    exec()->Signal(ended, kBit);
    exec()->Signal(nullptr, kBit);
    signalled = true;
    other.join();
    EXPECT_EQ(exec()->SetSignal(0, 0) & kBit, 0u) << "not this task";
    EXPECT_EQ(other_received & kBit, 0u) << "not a task alive with it";
}

// Two threads hand a counter back and forth; each sees what the other
// wrote before it signalled.
TEST(Signals, PingPongOrdersMemory)
{
    zb::test::Watchdog watchdog(60, "signal ping-pong");
    constexpr int kRounds = 20000;
    constexpr uint32_t kPing = 1u << 20, kPong = 1u << 21;
    std::atomic<Task *> player{nullptr};
    int shared = 0;  // plain memory: only the signals order it
    Task *main_task = exec()->FindTask(nullptr);
    exec()->SetSignal(0, kPing | kPong);
    std::thread partner([&] {
        player = exec()->FindTask(nullptr);
        exec()->Signal(main_task, kPong);
        for (int i = 0; i < kRounds; ++i) {
            exec()->Wait(kPing);
            ASSERT_EQ(shared, 2 * i + 1);
            ++shared;
            exec()->Signal(main_task, kPong);
        }
    });
    exec()->Wait(kPong);
    for (int i = 0; i < kRounds; ++i) {
        ASSERT_EQ(shared, 2 * i);
        ++shared;
        exec()->Signal(player, kPing);
        exec()->Wait(kPong);
    }
    partner.join();
    EXPECT_EQ(shared, 2 * kRounds);
}

}  // namespace
