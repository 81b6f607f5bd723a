// The 16 envelope shapes of the PSGs, as the four bits of register 13 make
// them (continue, attack, alternate, hold). A shape is four ramps: the first
// two play once, the last two repeat for ever. Each chip counts its own
// position and picks its own resolution: steps per ramp, 16 on the YM2149
// and 32 in the AY emulator's table.
#ifndef CHIPS_PSG_ENVELOPE_SHAPES_H
#define CHIPS_PSG_ENVELOPE_SHAPES_H

#include <array>
#include <cstdint>

namespace zb::psg {

inline constexpr int kEnvelopeShapes = 16;
inline constexpr int kRampsPerShape = 4;

// Levels of every shape: entry [shape][ramp x Steps + k] is step k of that
// ramp, from 0 to Steps - 1.
template <int Steps>
using EnvelopeLevels = std::array<std::array<uint8_t, kRampsPerShape * Steps>, kEnvelopeShapes>;

template <int Steps>
constexpr EnvelopeLevels<Steps> envelope_levels()
{
    // (from, to) in units of the top level.
    struct Ramp {
        int from, to;
    };
    constexpr Ramp kFall{1, 0}, kRise{0, 1}, kLow{0, 0}, kHigh{1, 1};
    constexpr Ramp kShapes[kEnvelopeShapes][kRampsPerShape] = {
        {kFall, kLow, kLow, kLow},    {kFall, kLow, kLow, kLow},    {kFall, kLow, kLow, kLow},
        {kFall, kLow, kLow, kLow},    {kRise, kLow, kLow, kLow},    {kRise, kLow, kLow, kLow},
        {kRise, kLow, kLow, kLow},    {kRise, kLow, kLow, kLow},    {kFall, kFall, kFall, kFall},
        {kFall, kLow, kLow, kLow},    {kFall, kRise, kFall, kRise}, {kFall, kHigh, kHigh, kHigh},
        {kRise, kRise, kRise, kRise}, {kRise, kHigh, kHigh, kHigh}, {kRise, kFall, kRise, kFall},
        {kRise, kLow, kLow, kLow},
    };
    constexpr int kTop = Steps - 1;
    EnvelopeLevels<Steps> levels{};
    for (int shape = 0; shape < kEnvelopeShapes; ++shape)
        for (int ramp = 0; ramp < kRampsPerShape; ++ramp)
            for (int k = 0; k < Steps; ++k) {
                const Ramp &r = kShapes[shape][ramp];
                levels[shape][ramp * Steps + k] = static_cast<uint8_t>(r.from * kTop + k * (r.to - r.from));
            }
    return levels;
}

}  // namespace zb::psg

#endif
