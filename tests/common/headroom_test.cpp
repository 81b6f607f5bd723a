// The room left under the process's memory limits, measured in a child
// process whose limit is set a few MiB above what it has mapped already.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "headroom/headroom.h"

namespace {

constexpr size_t kMiB = size_t{1} << 20;

// What the process has mapped, in bytes: its whole address space, or its
// data (the heap and its private writable mappings).
size_t mapped(bool data_only)
{
    FILE *status = fopen("/proc/self/status", "r");
    char line[256];
    size_t kib = 0;
    const char *field = data_only ? "VmData:" : "VmSize:";
    while (status && fgets(line, sizeof line, status))
        if (strncmp(line, field, strlen(field)) == 0)
            sscanf(line + strlen(field), "%zu", &kib);
    if (status)
        fclose(status);
    return kib * 1024;
}

// In a child whose limit on `resource` is 8 MiB above what it maps now:
// whether 4 MiB are there and 16 MiB are not.
bool tells_room_under(int resource)
{
    pid_t child = fork();
    if (child == 0) {
        rlim_t limit = mapped(resource == RLIMIT_DATA) + 8 * kMiB;
        rlimit wanted = {limit, limit};
        bool told = setrlimit(resource, &wanted) == 0 && zb::headroom::available(4 * kMiB) &&
                    !zb::headroom::available(16 * kMiB) && zb::headroom::available(4 * kMiB);
        _exit(told ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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

}  // namespace
