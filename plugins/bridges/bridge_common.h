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

// How long a bridge waits for its engine module before it gives up on it,
// read once per open: ZB_ENGINE_TIMEOUT by its rule, 10 s when unset. zbplay
// refuses a bad value before anything opens; another player gets the
// default, and a debug line that names the value and the wait it uses.
uint32_t engine_timeout_ms();

// For a bridge whose engine module is not part of the system: whether the
// module `file` (a platform path) is there. When it is not, says so on the
// debug output, with the folder on disk where it was looked for, for the
// player to repeat.
bool outside_module_present(const char *file);

}  // namespace zb::bridges

#endif
