// The one parser of HivelyTracker ("HVL", version 0) and AHX ("THX",
// versions 0 to 2) tune images in memory.
#ifndef PLUGINS_HVL_HVL_PARSER_H
#define PLUGINS_HVL_HVL_PARSER_H

#include <cstddef>
#include <cstdint>

#include "hvl_tune.h"
#include "platform/exec.h"

namespace zb::hvl {

constexpr int kDefaultStereo = 4;  // hard pans, full gain

enum class HvlFormat { None, Hvl, Ahx };

// The format that the image's first bytes announce, with its version.
HvlFormat HvlImageFormat(const uint8_t *image, size_t size);

// Parses `image` into a new tune (allocated cleared through `exec`) set to
// the main song's start, or returns null after writing the reason to the
// debug output. `default_stereo` (0 to 4) sets an AHX tune's pans and gain;
// an HVL tune carries its own. Every count, offset and row is checked
// against the image. When `body_end` is given it receives where the tune's
// body ended, which is where its name area should start. The image stays
// the caller's.
HvlTune *HvlParseImage(const uint8_t *image, size_t size, int default_stereo, uint32_t frequency, ExecIFace *exec,
                       size_t *body_end = nullptr);

}  // namespace zb::hvl

#endif
