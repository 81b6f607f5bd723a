#include "headroom/headroom.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zb::headroom {

namespace {

// Whether the process runs under a limit on its address space or its data.
// Without one, a mapping of a few MiB is always had (the kernel commits
// memory when it is touched), and the probe, a pair of system calls, would
// cost a decoder's every call for nothing.
bool limited()
{
    rlimit space, data;
    return getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_cur != RLIM_INFINITY || getrlimit(RLIMIT_DATA, &data) != 0 ||
           data.rlim_cur != RLIM_INFINITY;
}

}  // namespace

bool available(size_t bytes)
{
    if (!limited())
        return true;
    // Private and writable, so that it counts against a limit on data as the
    // heap does, and against the address-space limit as every mapping does.
    // Straight to the kernel: a thread sanitizer that watched the mapping
    // would take it for a write, and the memory for a library or module
    // copy that another thread maps there next for memory this thread
    // wrote; nothing ever reads or writes the probe.
    long room = syscall(SYS_mmap, nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (room == -1)
        return false;
    syscall(SYS_munmap, room, bytes);
    return true;
}

}  // namespace zb::headroom
