#include "locks/library_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <thread>

namespace {

using zb::locks::LibraryLock;
using namespace std::chrono_literals;

// Decodes hold the lock together and keep a set-up out; a set-up that waits
// for a decode keeps every later decode out until it has had its turn.
// A lock that lets decodes in beside a waiting set-up (the C++ library's
// shared mutex does here) would keep a stream's open waiting for as long as
// other streams, decoding on several threads without a pause, overlap.
TEST(LibraryLock, DecodesShareItAndAWaitingSetUpGoesFirst)
{
    LibraryLock lock;
    std::shared_lock decoding(lock);
    std::thread other_decode([&] { EXPECT_TRUE(std::shared_lock(lock, std::try_to_lock).owns_lock()); });
    other_decode.join();
    EXPECT_FALSE(std::unique_lock(lock, std::try_to_lock).owns_lock());

    bool set_up_done = false;
    bool set_up_first = false;
    std::thread set_up([&] {
        std::unique_lock setting_up(lock);
        set_up_done = true;
    });
    // Until the set-up waits, a decode may still come in beside ours.
    auto give_up = std::chrono::steady_clock::now() + 10s;
    while (std::shared_lock(lock, std::try_to_lock).owns_lock() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(1ms);
    std::thread later_decode([&] {
        std::shared_lock decoding_later(lock);
        set_up_first = set_up_done;
    });
    std::this_thread::sleep_for(20ms);
    decoding.unlock();
    set_up.join();
    later_decode.join();
    EXPECT_TRUE(set_up_first);
}

}  // namespace
