// The built-in digidrums, synthesised at compile time. Every drum is a burst
// that decays to silence along a squared ramp, of one of three kinds by its
// number modulo 3:
//   0  a triangle tone whose pitch falls as it sounds (kicks and toms),
//   1  white noise (snares and hats),
//   2  half tone, half noise (rim shots and claps).
// The starting pitch and the noise seed vary with the number, so no two drums
// are alike. Noise comes from a 32-bit linear congruential generator.
#include "ym_builtin_drums.h"

#include <array>

namespace zb::ym {
namespace {

constexpr std::array<uint16_t, kBuiltinDrumCount> kLengths = {
    631, 631, 490, 490, 699, 505, 727, 480, 2108, 4231, 378, 1527, 258, 258, 451, 1795, 271, 633, 1379, 147,
    139, 85,  150, 507, 230, 120, 271, 293, 391,  391,  391, 407,  407, 407, 317, 407,  311, 459, 329,  656,
};

constexpr std::array<uint32_t, kBuiltinDrumCount + 1> kOffsets = [] {
    std::array<uint32_t, kBuiltinDrumCount + 1> offsets{};
    for (size_t i = 0; i < kBuiltinDrumCount; ++i)
        offsets[i + 1] = offsets[i] + kLengths[i];
    return offsets;
}();
static_assert(kOffsets[kBuiltinDrumCount] == kBuiltinDrumBytes);

// One drum into `out`: signed wave in -127..127 scaled by the envelope and
// centred on 128.
constexpr void synthesise(size_t number, uint8_t *out, uint32_t length)
{
    const int kind = static_cast<int>(number % 3);
    uint32_t phase = 0;                                                             // 16.16, one cycle per 65536
    const uint32_t start_step = 2048 + static_cast<uint32_t>(number * 389 % 4096);  // 1/32 to 1/11 cycle
    uint32_t noise = 0x9E3779B9u * static_cast<uint32_t>(number + 1);
    for (uint32_t t = 0; t < length; ++t) {
        // The pitch halves over the first 2048 samples, then holds.
        uint32_t bend = t < 2048 ? t : 2048;
        phase += start_step * 2048 / (2048 + bend);
        int cycle = static_cast<int>(phase >> 8 & 0xFF);
        int triangle = cycle < 128 ? cycle * 2 - 127 : 383 - cycle * 2;
        noise = noise * 1664525u + 1013904223u;
        int white = static_cast<int>(noise >> 24) - 128;
        int wave = kind == 0 ? triangle : kind == 1 ? white : (triangle + white) / 2;
        int64_t left = length - t;
        int64_t envelope = left * left * 256 / (int64_t{length} * length);  // 256 down to 0
        out[t] = static_cast<uint8_t>(128 + wave * envelope / 256);
    }
}

constexpr std::array<uint8_t, kBuiltinDrumBytes> kDrums = [] {
    std::array<uint8_t, kBuiltinDrumBytes> drums{};
    for (size_t i = 0; i < kBuiltinDrumCount; ++i)
        synthesise(i, drums.data() + kOffsets[i], kLengths[i]);
    return drums;
}();

}  // namespace

std::span<const uint8_t> builtin_drum(size_t number) { return {kDrums.data() + kOffsets[number], kLengths[number]}; }

}  // namespace zb::ym
