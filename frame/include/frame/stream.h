// Helpers that every plug-in's stream operations share.
#ifndef FRAME_STREAM_H
#define FRAME_STREAM_H

#include <cstdint>

#include "frame/zbplug.h"

namespace zb {

// Copies `text` into a 255-byte text field of the block, cut at
// `max_chars` characters (at most 254) so that the NUL fits. NULL gives "".
void copy_text(char *field, const char *text, uint32_t max_chars = ZB_TEXT_MAX_CHARS);

// Allocates a stream's sample buffer of `bytes`, cleared, into `samples`
// and publishes it: pcm_buffer at its start, pcm_right `right_offset`
// samples in. False, with nothing published, when memory is short; the
// buffer is the record's to free at its release.
bool publish_sample_buffer(Zumbra *block, int16_t *&samples, uint32_t bytes, uint32_t right_offset);

// The sub-song notification: a NULL block or a code other than
// NOTIFY_SUBSONG returns 0; code 500 stores `value` in `subsong` and
// returns 1.
uint32_t notify_subsong(Zumbra *block, uint32_t code, uint32_t value);

}  // namespace zb

#endif
