// The room left under the process's memory limits, measured in a child
// process whose limit is set a few MiB above what it has mapped already.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "headroom/headroom.h"
#include "support/limited_run.h"

namespace {

constexpr size_t kMiB = size_t{1} << 20;

// In a child whose limit on `resource` is 8 MiB above what it maps now:
// what `probe` answers.
bool answers_under(int resource, bool (*probe)())
{
    pid_t child = fork();
    if (child == 0) {
        rlim_t limit = zb::test::mapped_bytes(resource == RLIMIT_DATA) + 8 * kMiB;
        rlimit wanted = {limit, limit};
        _exit(setrlimit(resource, &wanted) == 0 && probe() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Whether 4 MiB are there and 16 MiB are not.
bool tells_room_under(int resource)
{
    return answers_under(resource, [] {
        return zb::headroom::available(4 * kMiB) && !zb::headroom::available(16 * kMiB) &&
               zb::headroom::available(4 * kMiB);
    });
}

TEST(Headroom, TellsTheRoomLeftUnderEachLimit)
{
#ifdef ZB_SANITIZED
    GTEST_SKIP() << "the address sanitizer's shadow memory does not fit a memory limit";
#endif
    EXPECT_TRUE(zb::headroom::available(64 * kMiB)) << "no limit in the test's own process";
    EXPECT_TRUE(tells_room_under(RLIMIT_AS)) << "address space";
    EXPECT_TRUE(tells_room_under(RLIMIT_DATA)) << "data";
}

// A library's load: its address space counts against a limit on address
// space whole, against a limit on data only as far as it is data.
TEST(Headroom, TellsAddressSpaceFromData)
{
#ifdef ZB_SANITIZED
    GTEST_SKIP() << "the address sanitizer's shadow memory does not fit a memory limit";
#endif
    EXPECT_TRUE(answers_under(RLIMIT_AS, [] {
        return zb::headroom::available(6 * kMiB, 1 * kMiB) && !zb::headroom::available(16 * kMiB, 1 * kMiB);
    })) << "address space";
    EXPECT_TRUE(answers_under(RLIMIT_DATA, [] {
        return zb::headroom::available(64 * kMiB, 4 * kMiB) && !zb::headroom::available(64 * kMiB, 16 * kMiB);
    })) << "data";
}

}  // namespace
