// A plug-in's own memory, taken from the platform's allocator as the
// frame's is, so that tests can make any allocation fail and see what is
// left. Needs the exec interface bound (IExec).
#ifndef FRAME_MEMORY_H
#define FRAME_MEMORY_H

#include <cstddef>

#include "frame/library.h"

namespace zb {

// `size` bytes (at least one), cleared when asked; null when memory is short.
inline void *alloc_vec(size_t size, bool clear = false)
{
    return IExec->AllocVec(static_cast<uint32_t>(size ? size : 1), MEMF_PRIVATE | (clear ? MEMF_CLEAR : 0));
}

inline void free_vec(void *memory) { IExec->FreeVec(memory); }

}  // namespace zb

#endif
