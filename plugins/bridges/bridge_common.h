// What all five bridges share beyond the frame: the oldest player they serve,
// their output rate and the title they make of a game and a song.
#ifndef PLUGINS_BRIDGES_BRIDGE_COMMON_H
#define PLUGINS_BRIDGES_BRIDGE_COMMON_H

#include <cstdint>

#include "frame/zbplug.h"

namespace zb::bridges {

constexpr uint32_t kMinHostVersion = 7600;
constexpr uint32_t kSampleRate = 44100;

// "game: title" when both are given, the title alone when only it is, else
// empty; cut to fit the field.
void copy_game_title(char *field, const char *game, const char *title);

// How long a bridge waits for its engine module before it gives up on it:
// ZB_ENGINE_TIMEOUT seconds (fractions allowed), 10 s when unset or not a
// positive number.
uint32_t engine_timeout_ms();

}  // namespace zb::bridges

#endif
