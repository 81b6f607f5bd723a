// The inverse transform that turns an unpacked block into sample values, in
// place, sub-block by sub-block, with the carry joining sub-blocks and
// blocks. Its arithmetic wraps at 32 bits as the format's does.
#ifndef PLUGINS_ACM_ACM_TRANSFORM_H
#define PLUGINS_ACM_ACM_TRANSFORM_H

#include <cstdint>

#include "acm_stream.h"

namespace zb::acm {

// One pass over `count` lines of `width` values at `data`, with two carry
// words per place.
void acm_transform_pass(uint32_t *carry, uint32_t *data, uint32_t width, uint32_t count);

// Rows per sub-block at `level`: (2048 >> level) - 2, at least 1.
uint32_t acm_subblock_height(uint32_t level);

void acm_inverse_transform(acm_stream *stream);

}  // namespace zb::acm

#endif
