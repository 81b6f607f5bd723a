// The length of a Soundmon tune, worked out by a dry run over its position
// table that counts the ticks the sequencer will play.
#ifndef ENGINES_BS_BS_PLAY_TIME_H
#define ENGINES_BS_BS_PLAY_TIME_H

#include <cstdint>

#include "bs_module.h"

namespace zb::bs {

// Milliseconds from the first tick to the end of the tune; 0 for a tune
// that jumps back to a step other than 0 and so plays for ever. The module
// must have loaded.
uint32_t play_time_ms(const Module &module);

}  // namespace zb::bs

#endif
