// Delivering an ACM stream's samples and moving in it.
#ifndef PLUGINS_ACM_ACM_READ_H
#define PLUGINS_ACM_ACM_READ_H

#include <cstdint>

#include "acm_stream.h"

namespace zb::acm {

// Delivers whole frames of 16-bit samples into `out` (at most `max_values`
// values): the rest of the current block, decoding the next one when none
// is left. A frame begun at the end of a block is finished from the next
// one. Returns the values written (with a null `out`: the values passed
// over), 0 at the end of the stream, or a negative code when a block fails.
int32_t acm_read_pcm(acm_stream *stream, int16_t *out, uint32_t max_values);

// Moves to `frame`: back by restarting at the first block, forward by
// decoding and dropping. The frame reached, or -1 (nothing moved) when going
// back is not possible.
int64_t acm_seek_frame(acm_stream *stream, uint64_t frame);

}  // namespace zb::acm

#endif
