// The trial of a call in a copy of the process: a call that dies there is
// reported, one that returns is not, and without a memory limit no copy is
// made.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "trial_run.h"

namespace {

using zb::midi::survives_trial;

// Stands for library code that writes where it got no memory.
void die(void *) { raise(SIGKILL); }
void live(void *) {}

// Runs `check` in a child process whose address-space and data limits are
// `limit` (the test's own stay as they are); true when it held.
bool holds_under_limit(rlim_t limit, bool (*check)())
{
    pid_t child = fork();
    if (child == 0) {
        bool set = true;
        for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
            rlimit current;
            getrlimit(resource, &current);
            rlimit wanted = {limit, current.rlim_max};
            set = set && setrlimit(resource, &wanted) == 0;
        }
        _exit(set && check() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool no_hard_limits()
{
    rlimit as, data;
    return getrlimit(RLIMIT_AS, &as) == 0 && getrlimit(RLIMIT_DATA, &data) == 0 && as.rlim_max == RLIM_INFINITY &&
           data.rlim_max == RLIM_INFINITY;
}

// A limit far above anything the test maps, but a limit.
constexpr rlim_t kHighLimit = RLIM_INFINITY - 1;

TEST(TrialRun, UnderALimitACallThatDiesInTheCopyIsReported)
{
    EXPECT_TRUE(holds_under_limit(kHighLimit, [] { return !survives_trial(die, nullptr); }));
    EXPECT_TRUE(holds_under_limit(kHighLimit, [] { return survives_trial(live, nullptr); }));
}

// Without a limit nothing is tried: the call that would die is not made.
TEST(TrialRun, WithoutALimitNothingIsTried)
{
    if (!no_hard_limits())
        GTEST_SKIP() << "a hard memory limit is set: the soft one cannot be lifted";
    EXPECT_TRUE(holds_under_limit(RLIM_INFINITY, [] { return survives_trial(die, nullptr); }));
}

}  // namespace
