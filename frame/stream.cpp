#include "frame/stream.h"

#include <cstring>

namespace zb {

void copy_text(char *field, const char *text, uint32_t max_chars)
{
    if (max_chars > ZB_TEXT_MAX_CHARS)
        max_chars = ZB_TEXT_MAX_CHARS;
    size_t length = text ? strnlen(text, max_chars) : 0;
    if (length)
        memcpy(field, text, length);
    field[length] = '\0';
}

uint32_t notify_subsong(Zumbra *block, uint32_t code, uint32_t value)
{
    if (!block || code != NOTIFY_SUBSONG)
        return 0;
    block->subsong = value;
    return 1;
}

}  // namespace zb
