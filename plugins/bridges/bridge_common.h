// What all five bridges share: the descriptor, recognition by extension, and
// the block they fill at open.
#ifndef PLUGINS_BRIDGES_BRIDGE_COMMON_H
#define PLUGINS_BRIDGES_BRIDGE_COMMON_H

#include <cstdint>

#include "frame/zbplug.h"

namespace zb::bridges {

constexpr uint32_t kMinHostVersion = 7600;
constexpr uint32_t kSampleRate = 44100;

audio_player make_descriptor(const char *name, const char *description, const char *extensions,
                             const char *pattern, uint32_t flags, uint32_t plugin_version);

// The announce of every bridge: its descriptor, or NULL for a player older
// than 7600.
template <audio_player &descriptor>
audio_player *announce(ZBPlugIFace *, uint32_t host_version)
{
    return host_version >= kMinHostVersion ? &descriptor : nullptr;
}

// The text after the last "." of `path`, or NULL when there is none.
const char *extension_of(const char *path);
// Whether `path` has the extension `extension` (case ignored).
bool has_extension(const char *path, const char *extension);

// The stream fields every bridge sets the same way: 16-bit interleaved,
// no sub-songs, no bit rate, stereo mix 25, empty artist and album. `title`
// and `comment` are left to the bridge.
void fill_common_block(Zumbra *block, uint32_t frequency, uint32_t channels, uint32_t play_time_ms);

// "game: title" when both are given, the title alone when only it is, else
// empty; cut to fit the field.
void copy_game_title(char *field, const char *game, const char *title);

}  // namespace zb::bridges

#endif
