/*
 * Writes texts, sample buffer pointers and sub-song numbers into the player's block.
 */
#include "frame/stream.h"

#include <cstring>

#include "frame/library.h"

namespace zb {

void copy_text(char *field, const char *text, uint32_t max_chars)
{
    if (max_chars > ZB_TEXT_MAX_CHARS)
        max_chars = ZB_TEXT_MAX_CHARS;
    size_t length = text ? strnlen(text, max_chars) : 0;
    if (length)
        memcpy(field, text, length);
    // The terminator follows at most max_chars characters, so the field needs max_chars + 1 bytes;
    // a null text leaves it empty.
    field[length] = '\0';
}

bool publish_sample_buffer(Zumbra *block, int16_t *&samples, uint32_t bytes, uint32_t right_offset)
{
    samples = static_cast<int16_t *>(IExec->AllocVec(bytes, MEMF_SHARED | MEMF_CLEAR));
    if (!samples)
        return false;
    block->pcm_buffer = samples;
    // The offset counts samples, not bytes: 1 points at the second int16_t.
    block->pcm_right = samples + right_offset;
    return true;
}

uint32_t notify_subsong(Zumbra *block, uint32_t code, uint32_t value)
{
    if (!block || code != NOTIFY_SUBSONG)
        return 0;
    block->subsong = value;
    return 1;
}

}  // namespace zb
