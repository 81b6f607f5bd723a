#include "bridge_common.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/library.h"
#include "frame/stream.h"

namespace zb::bridges {

void copy_game_title(char *field, const char *game, const char *title)
{
    char joined[2 * ZB_TEXT_SIZE + 2];
    if (game && title)
        snprintf(joined, sizeof joined, "%.254s: %.254s", game, title);
    else
        snprintf(joined, sizeof joined, "%.254s", title ? title : "");
    copy_text(field, joined);
}

uint32_t engine_timeout_ms()
{
    constexpr uint32_t kDefaultMs = 10000;
    const char *text = getenv("ZB_ENGINE_TIMEOUT");
    if (!text)
        return kDefaultMs;
    char *end = nullptr;
    double seconds = strtod(text, &end);
    if (end == text || *end != '\0' || !(seconds > 0) || seconds > 86400)
        return kDefaultMs;
    return std::max(1u, static_cast<uint32_t>(seconds * 1000 + 0.5));
}

}  // namespace zb::bridges
