#include "headroom/headroom.h"

#include <sys/mman.h>

namespace zb::headroom {

bool available(size_t bytes)
{
    // Private and writable, so that it counts against a limit on data as the
    // heap does, and against the address-space limit as every mapping does.
    void *room = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (room == MAP_FAILED)
        return false;
    munmap(room, bytes);
    return true;
}

}  // namespace zb::headroom
