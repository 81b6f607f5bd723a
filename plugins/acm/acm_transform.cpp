/*
 * Turns a block's columns into samples through passes that halve the line width and double the
 * line count. Each pass resumes from its own carry words, so blocks must come in stream order,
 * starting from a cleared carry.
 */
#include "acm_transform.h"

#include <algorithm>

namespace zb::acm {

void acm_transform_pass(uint32_t *carry, uint32_t *data, uint32_t width, uint32_t count)
{
    for (uint32_t i = 0; i < width; ++i) {
        uint32_t s0 = carry[2 * i];
        uint32_t s1 = carry[2 * i + 1];
        uint32_t *line = data + i;
        for (uint32_t k = 0; k < count / 2; ++k, line += 2 * width) {
            // The carry holds the previous two inputs, not results, so both are copied before
            // their lines are overwritten.
            uint32_t a = line[0];
            uint32_t b = line[width];
            line[0] = a + s0 + 2 * s1;
            line[width] = 2 * a - s1 - b;
            s0 = a;
            s1 = b;
        }
        carry[2 * i] = s0;
        carry[2 * i + 1] = s1;
    }
}

uint32_t acm_subblock_height(uint32_t level)
{
    // Level 7 gives 16 - 2 = 14 rows. Levels 10 and 11 give 0 and -1, hence the signed type; a
    // height of 0 would keep the caller's loop from ending.
    int32_t height = (2048 >> std::min(level, 11u)) - 2;
    return height > 0 ? static_cast<uint32_t>(height) : 1;
}

void acm_inverse_transform(acm_stream *s)
{
    // The values are taken as unsigned 32-bit words: the wrap is the format's.
    auto *start = reinterpret_cast<uint32_t *>(s->block);
    const uint32_t height = acm_subblock_height(s->transform_level);
    for (uint32_t rows_left = s->row_count; rows_left > 0;) {
        uint32_t rows = std::min(height, rows_left);
        uint32_t *carry = s->carry;
        uint32_t width = s->column_count / 2;
        uint32_t count = 2 * rows;
        acm_transform_pass(carry, start, width, count);
        carry += 2 * width;
        // Each later pass doubles this 1 once the carry has settled: at level 3 it grows to 4,
        // half of the 8 that the final shift divides by, so samples are rounded. Added earlier, it
        // would enter the first pass's carry.
        for (uint32_t k = 0; k < count; ++k)
            start[k * width] += 1;
        while (width > 1) {
            count *= 2;
            width /= 2;
            acm_transform_pass(carry, start, width, count);
            // At level 3 the widths 4, 2 and 1 use 8 + 4 + 2 = 14 words, exactly carry_len.
            carry += 2 * width;
        }
        rows_left -= rows;
        start += size_t{rows} * s->column_count;
    }
}

}  // namespace zb::acm
