/*
 * Passes text to shown_field, reading at most ZB_TEXT_MAX_CHARS bytes, terminated or not.
 */
#include "host/shown_text.h"

#include <cstring>

#include "frame/zbplug.h"
#include "text/shown_text.h"

namespace zb::host {

std::string shown_text(const char *text)
{
    return zb::text::shown_field(std::string_view(text, strnlen(text, ZB_TEXT_MAX_CHARS)));
}

}  // namespace zb::host
