// The 40 digidrums that YM2 tunes name by number. Their lengths are fixed by
// the format; the sounds are this project's own (see ym_builtin_drums.cpp).
#ifndef PLUGINS_YM_YM_BUILTIN_DRUMS_H
#define PLUGINS_YM_YM_BUILTIN_DRUMS_H

#include <cstddef>
#include <cstdint>
#include <span>

namespace zb::ym {

constexpr size_t kBuiltinDrumCount = 40;
constexpr size_t kBuiltinDrumBytes = 24757;

// Drum `number` (below kBuiltinDrumCount): 8-bit unsigned levels, 128 at rest.
std::span<const uint8_t> builtin_drum(size_t number);

}  // namespace zb::ym

#endif
