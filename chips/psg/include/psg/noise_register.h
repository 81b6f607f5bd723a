// The 17-bit noise shift register of the PSGs. Each clock shifts it left by
// one and feeds bit 16 XOR bit `Tap` into bit 0, inverted when `Inverted`.
// The YM2149 feeds back bit 14 plainly, a cycle of 114681 states; the AY
// emulator bit 13 inverted, all 131071 states but all ones. A plain record,
// so that it sits in a chip's State.
#ifndef CHIPS_PSG_NOISE_REGISTER_H
#define CHIPS_PSG_NOISE_REGISTER_H

#include <cstdint>

namespace zb::psg {

template <unsigned Tap, bool Inverted>
struct NoiseRegister {
    static_assert(Tap < 16);
    static constexpr uint32_t kMask = 0x1FFFF;

    uint32_t value;

    // One step; the bit fed in.
    constexpr uint32_t clock()
    {
        uint32_t in = ((value >> 16 ^ value >> Tap) & 1) ^ (Inverted ? 1 : 0);
        value = (value << 1 | in) & kMask;
        return in;
    }
    constexpr uint32_t top_bit() const { return value >> 16 & 1; }
};

}  // namespace zb::psg

#endif
