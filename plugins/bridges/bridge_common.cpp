#include "bridge_common.h"

#include <cstdio>
#include <cstring>

#include "frame/library.h"
#include "frame/stream.h"

namespace zb::bridges {

audio_player make_descriptor(const char *name, const char *description, const char *extensions,
                             const char *pattern, uint32_t flags, uint32_t plugin_version)
{
    audio_player d{};
    snprintf(d.name, sizeof d.name, "%s", name);
    snprintf(d.credits, sizeof d.credits, "Zumbra plug-ins project");
    snprintf(d.description, sizeof d.description, "%s", description);
    snprintf(d.extensions, sizeof d.extensions, "%s", extensions);
    d.pattern = pattern;
    d.flags = flags;
    d.api_version = ZB_API_VERSION;
    d.plugin_version = plugin_version;
    return d;
}

const char *extension_of(const char *path)
{
    const char *dot = path ? strrchr(path, '.') : nullptr;
    return dot ? dot + 1 : nullptr;
}

bool has_extension(const char *path, const char *extension)
{
    const char *own = extension_of(path);
    return own && IUtility->Stricmp(own, extension) == 0;
}

void fill_common_block(Zumbra *block, uint32_t frequency, uint32_t channels, uint32_t play_time_ms)
{
    block->frequency = frequency;
    block->channel_count = channels;
    block->bytes_per_sample = 2;
    block->play_time_ms = play_time_ms;
    block->subsong = 0;
    block->subsong_count = 0;
    block->bitrate_kbps = 0;
    block->stereo_mix = 25;
    block->interleaved = 1;
    copy_text(block->artist, "");
    copy_text(block->album, "");
}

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
