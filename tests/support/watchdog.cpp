/*
 * The constructor starts a thread that waits on the condition variable until the destructor sets
 * finished_ or the time runs out; the destructor joins it, so the thread never outlives the
 * members it uses.
 */
#include "support/watchdog.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace zb::test {

Watchdog::Watchdog(int seconds, std::string what)
{
    thread_ = std::thread([this, seconds, what = std::move(what)] {
        std::unique_lock lock(lock_);
        if (!done_.wait_for(lock, std::chrono::seconds(seconds), [this] { return finished_; })) {
            fprintf(stderr, "watchdog: %s did not finish within %d s\n", what.c_str(), seconds);
            std::abort();
        }
    });
}

Watchdog::~Watchdog()
{
    {
        std::lock_guard guard(lock_);
        finished_ = true;
    }
    done_.notify_all();
    thread_.join();
}

}  // namespace zb::test
