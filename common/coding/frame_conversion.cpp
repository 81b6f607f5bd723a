#include "coding/frame_conversion.h"

#include <algorithm>

namespace zb::coding {

namespace {

// One loop over the frames with the channel loop inside: with one or two
// channels (nearly every file) the count is a constant and the loop
// vectorises; any other count takes the general loop.
template <uint32_t Channels, typename In, typename Convert>
void interleave(const In *const *planes, uint32_t channels, size_t first, size_t frames, int16_t *out, Convert convert)
{
    const uint32_t count = Channels ? Channels : channels;
    for (size_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < count; ++c)
            out[i * count + c] = convert(planes[c][first + i]);
}

template <typename In, typename Convert>
void interleave_any(const In *const *planes, uint32_t channels, size_t first, size_t frames, int16_t *out,
                    Convert convert)
{
    if (channels == 1)
        interleave<1>(planes, channels, first, frames, out, convert);
    else if (channels == 2)
        interleave<2>(planes, channels, first, frames, out, convert);
    else
        interleave<0>(planes, channels, first, frames, out, convert);
}

}  // namespace

void planar_float_to_16bit(const float *const *planes, uint32_t channels, size_t first, size_t frames, int16_t *out)
{
    interleave_any(planes, channels, first, frames, out, float_to_16bit_nearest);
}

void float_floor_to_16bit(const float *samples, size_t count, int16_t *out)
{
    for (size_t i = 0; i < count; ++i)
        out[i] = float_to_16bit_floor(samples[i]);
}

void signed8_to_16bit(const int8_t *samples, size_t count, int16_t *out)
{
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<int16_t>(samples[i] * 256);
}

void planar_int_to_16bit(const int32_t *const *planes, uint32_t channels, uint32_t bits, size_t frames, int16_t *out)
{
    // A damaged stream can give values beyond its width: held to it, every
    // value shifts into the 16-bit range.
    const int32_t high = static_cast<int32_t>((int64_t{1} << (bits - 1)) - 1);
    const int32_t low = -high - 1;
    if (bits < 16) {
        const int32_t scale = 1 << (16 - bits);
        interleave_any(planes, channels, 0, frames, out,
                       [=](int32_t s) { return static_cast<int16_t>(std::clamp(s, low, high) * scale); });
    } else {
        const uint32_t shift = bits - 16;
        interleave_any(planes, channels, 0, frames, out,
                       [=](int32_t s) { return static_cast<int16_t>(std::clamp(s, low, high) >> shift); });
    }
}

}  // namespace zb::coding
