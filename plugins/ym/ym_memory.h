// The song's memory comes from the platform's allocator, like the plug-in's
// own, so that tests can make any allocation fail.
#ifndef PLUGINS_YM_YM_MEMORY_H
#define PLUGINS_YM_YM_MEMORY_H

#include <cstddef>

#include "frame/library.h"

namespace zb::ym {

// `size` bytes (at least one), cleared when asked; null when memory is short.
inline void *ym_alloc(size_t size, bool clear = false)
{
    return IExec->AllocVec(static_cast<uint32_t>(size ? size : 1), MEMF_PRIVATE | (clear ? MEMF_CLEAR : 0));
}

inline void ym_free(void *memory) { IExec->FreeVec(memory); }

}  // namespace zb::ym

#endif
