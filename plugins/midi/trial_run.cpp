/*
 * Forks a child that makes the call and exits, then reads from its wait status whether a signal
 * killed it.
 */
#include "trial_run.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace zb::midi {

namespace {

bool limited(int resource)
{
    rlimit limit;
    return getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

}  // namespace

bool survives_trial(void (*call)(void *), void *argument)
{
    if (!limited(RLIMIT_AS) && !limited(RLIMIT_DATA))
        return true;
    pid_t copy = fork();
    if (copy < 0)
        return false;
    if (copy == 0) {
        call(argument);
        _exit(0);  // nothing of the parent's (buffers, exit handlers) runs here
    }
    int status = 0;
    pid_t ended;
    // A signal handler can interrupt the wait before the child has ended, so EINTR repeats it.
    do
        ended = waitpid(copy, &status, 0);
    while (ended < 0 && errno == EINTR);
    return ended != copy || !WIFSIGNALED(status);
}

}  // namespace zb::midi
