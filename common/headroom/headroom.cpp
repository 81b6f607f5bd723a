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

// Maps `bytes` that nobody touches: -1 when they cannot be had (or are 0).
// Straight to the kernel: a thread sanitizer that watched the mapping would
// take it for a write, and the memory for a library or module copy that
// another thread maps there next for memory this thread wrote; nothing ever
// reads or writes the probe.
long map_untouched(size_t bytes, int protection)
{
    if (bytes == 0)
        return -1;
    return syscall(SYS_mmap, nullptr, bytes, protection, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
}

}  // namespace

bool available(size_t bytes) { return available(bytes, bytes); }

bool available(size_t space_bytes, size_t data_bytes)
{
    if (!limited())
        return true;
    if (data_bytes > space_bytes)
        space_bytes = data_bytes;
    // Private and writable, the data counts against a limit on data as the
    // heap does; the rest, never writable, against the address-space limit
    // alone. Both are held at once, as the load holds them.
    long data = map_untouched(data_bytes, PROT_READ | PROT_WRITE);
    if (data == -1 && data_bytes > 0)
        return false;
    size_t rest_bytes = space_bytes - data_bytes;
    long rest = map_untouched(rest_bytes, PROT_NONE);
    bool had = rest != -1 || rest_bytes == 0;
    if (rest != -1)
        syscall(SYS_munmap, rest, rest_bytes);
    if (data != -1)
        syscall(SYS_munmap, data, data_bytes);
    return had;
}

}  // namespace zb::headroom
