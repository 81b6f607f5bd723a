// Loading a tune file through the platform's dos interface, and freeing a
// tune.
#ifndef PLUGINS_HVL_HVL_LOADER_H
#define PLUGINS_HVL_HVL_LOADER_H

#include <cstdint>

#include "hvl_tune.h"
#include "platform/dos.h"
#include "platform/exec.h"

namespace zb::hvl {

// A legal tune stays well under 1 MiB; larger files are refused unread.
constexpr int64_t kMaxFileBytes = 16 << 20;

// Reads the file at `path` whole and parses it (hvl_parser.h). Null on any
// failure, with the reason on the debug output and nothing left allocated
// or locked.
HvlTune *HvlSongLoad(const char *path, uint32_t frequency, int default_stereo, ExecIFace *exec, DOSIFace *dos);

// Frees a tune; null is allowed.
void HvlSongFree(HvlTune *tune, ExecIFace *exec);

}  // namespace zb::hvl

#endif
