// The 17-bit noise shift register of the PSGs. Each clock shifts it right
// by one and feeds bit 0 XOR bit `Tap` into bit 16, inverted when
// `Inverted`. The YM2149 feeds back bit 2 plainly, a cycle of 114681
// states; the AY emulator bit 3 inverted, every state but all ones. A plain
// record, so that it sits in a chip's State.
#ifndef CHIPS_PSG_NOISE_REGISTER_H
#define CHIPS_PSG_NOISE_REGISTER_H

#include <cstdint>

namespace zb::psg {

template <unsigned Tap, bool Inverted>
struct NoiseRegister {
    static_assert(Tap > 0 && Tap < 17);

    uint32_t value;

    // One step; the bit fed in.
    constexpr uint32_t clock()
    {
        uint32_t in = ((value ^ value >> Tap) & 1) ^ (Inverted ? 1 : 0);
        value = value >> 1 | in << 16;
        return in;
    }
};

}  // namespace zb::psg

#endif
