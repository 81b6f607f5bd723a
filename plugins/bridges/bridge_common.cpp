#include "bridge_common.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/library.h"
#include "frame/stream.h"
#include "settings/engine_timeout.h"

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
    const char *text = getenv(settings::kEngineTimeoutVariable);
    if (!text)
        return settings::kDefaultEngineTimeoutMs;
    if (std::optional<uint32_t> ms = settings::engine_timeout_ms(text))
        return *ms;
    IExec->DebugPrintF("%s=%s is not a number of seconds above 0 and at most %u: waiting %u s instead\n",
                       settings::kEngineTimeoutVariable, text, settings::kMaxEngineTimeoutSeconds,
                       settings::kDefaultEngineTimeoutMs / 1000);
    return settings::kDefaultEngineTimeoutMs;
}

}  // namespace zb::bridges
