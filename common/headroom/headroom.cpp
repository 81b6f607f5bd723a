#include "headroom/headroom.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zb::headroom {

bool available(size_t bytes)
{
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
