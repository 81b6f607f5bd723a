// Sample conversions that the WAVE and AU plug-ins share: the G.711 A-law
// and µ-law expansions and the float-to-16-bit conversion.
#ifndef ZB_CODING_SAMPLE_CODING_H
#define ZB_CODING_SAMPLE_CODING_H

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace zb::coding {

// G.711 expansions of one code: A-law -32256..32256, µ-law -32124..32124.
int16_t alaw_to_linear(uint8_t code);
int16_t ulaw_to_linear(uint8_t code);

// Expands `count` codes from `input` to `output`.
void alaw_expand(const uint8_t *input, int16_t *output, size_t count);
void ulaw_expand(const uint8_t *input, int16_t *output, size_t count);

// value x 32767, truncated toward zero; values beyond the 16-bit range
// saturate to -32768 or 32767 and NaN gives 0. Inline: it runs per sample.
inline int16_t float_to_linear(double value)
{
    double scaled = value * 32767.0;
    if (std::isnan(scaled))
        return 0;
    if (scaled >= 32767.0)
        return 32767;
    if (scaled <= -32768.0)
        return -32768;
    return static_cast<int16_t>(static_cast<int32_t>(scaled));  // truncates toward zero
}

}  // namespace zb::coding

#endif
