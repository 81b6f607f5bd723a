#include "bridge_common.h"

#include <cstdio>
#include <cstring>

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

}  // namespace zb::bridges
