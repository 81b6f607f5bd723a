// Decoded samples to the player's 16-bit samples, a whole run of frames per
// call: each sample is scaled, rounded and held to the 16-bit range in one
// branch-free expression, so that the loops vectorise, and the output is
// written in order, the channels of a frame before the next frame.
#ifndef ZB_CODING_FRAME_CONVERSION_H
#define ZB_CODING_FRAME_CONVERSION_H

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace zb::coding {

// Adding and taking away 1.5 x 2^23 leaves a float between -2^22 and 2^22
// rounded to an integer in the current rounding mode (to nearest, ties to
// even, as lrintf), with no fraction bits left to keep.
constexpr float kRoundingBias = 12582912.0f;

// sample x 32768 held to -32768..32767; NaN gives 0.
inline float scaled_and_held(float sample)
{
    float held = std::min(std::max(sample * 32768.0f, -32768.0f), 32767.0f);  // NaN stays NaN
    return held == held ? held : 0.0f;
}

// lrintf(sample x 32768) held to the 16-bit range; NaN gives 0.
inline int16_t float_to_16bit_nearest(float sample)
{
    float rounded = (scaled_and_held(sample) + kRoundingBias) - kRoundingBias;
    return static_cast<int16_t>(static_cast<int32_t>(rounded));
}

// floor(sample x 32768) held to the 16-bit range; NaN gives 0.
inline int16_t float_to_16bit_floor(float sample)
{
    float held = scaled_and_held(sample);
    auto truncated = static_cast<int32_t>(held);  // toward zero
    return static_cast<int16_t>(truncated - (static_cast<float>(truncated) > held ? 1 : 0));
}

// `frames` frames of `channels` planes from `planes[c][first]` on,
// interleaved into `out` with float_to_16bit_nearest.
void planar_float_to_16bit(const float *const *planes, uint32_t channels, size_t first, size_t frames, int16_t *out);

// `count` interleaved samples with float_to_16bit_floor.
void float_floor_to_16bit(const float *samples, size_t count, int16_t *out);

// `count` signed 8-bit samples as 16 bits (value x 256).
void signed8_to_16bit(const int8_t *samples, size_t count, int16_t *out);

// `frames` frames of `channels` planes of `bits`-bit integers (4 to 32),
// interleaved into `out` as 16 bits: shifted up below 16 bits,
// arithmetically down above, held to the width's range first.
void planar_int_to_16bit(const int32_t *const *planes, uint32_t channels, uint32_t bits, size_t frames, int16_t *out);

}  // namespace zb::coding

#endif
