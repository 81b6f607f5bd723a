// Helpers that every plug-in's stream operations share.
#ifndef FRAME_STREAM_H
#define FRAME_STREAM_H

#include <cstdint>

#include "frame/zbplug.h"

namespace zb {

// Copies `text` into a 255-byte text field of the block, cut at
// `max_chars` characters (at most 254) so that the NUL fits. NULL gives "".
void copy_text(char *field, const char *text, uint32_t max_chars = ZB_TEXT_MAX_CHARS);

// The sub-song notification: a NULL block or a code other than
// NOTIFY_SUBSONG returns 0; code 500 stores `value` in `subsong` and
// returns 1.
uint32_t notify_subsong(Zumbra *block, uint32_t code, uint32_t value);

}  // namespace zb

#endif
