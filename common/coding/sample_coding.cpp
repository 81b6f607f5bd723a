/*
 * Expands G.711 codes by lookup: both 256-entry tables are computed at compile time from the bit
 * formulas, leaving one array read per code at run time.
 */
#include "coding/sample_coding.h"

#include <array>

namespace zb::coding {

namespace {

constexpr int16_t expand_alaw(uint8_t code)
{
    // A-law is sent with alternate bits inverted: 0xD5 becomes 0x80, positive with segment 0 and
    // step 0, hence 8.
    int v = code ^ 0x55;
    int t = (v & 0x0F) << 4;
    int segment = (v & 0x70) >> 4;
    if (segment == 0)
        t += 8;
    else if (segment == 1)
        t += 0x108;
    else
        t = (t + 0x108) << (segment - 1);
    return static_cast<int16_t>((v & 0x80) ? t : -t);
}

constexpr int16_t expand_ulaw(uint8_t code)
{
    int u = ~code & 0xFF;
    int t = (((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4);
    // The 0x84 bias comes off after the shift: code 0x00 gives u = 0xFF, t = 252 << 7 = 32256, and
    // so -32124.
    return static_cast<int16_t>((u & 0x80) ? 0x84 - t : t - 0x84);
}

template <int16_t (*Expand)(uint8_t)>
constexpr std::array<int16_t, 256> make_table()
{
    std::array<int16_t, 256> table{};
    // The counter is an int because a uint8_t would wrap before reaching 256.
    for (int code = 0; code < 256; ++code)
        table[code] = Expand(static_cast<uint8_t>(code));
    return table;
}

constexpr auto kAlaw = make_table<expand_alaw>();
constexpr auto kUlaw = make_table<expand_ulaw>();

// Worked values of the expansions.
static_assert(kAlaw[0xD5] == 8 && kAlaw[0x55] == -8);
static_assert(kUlaw[0xFF] == 0 && kUlaw[0x00] == -32124 && kUlaw[0x80] == 32124);

}  // namespace

int16_t alaw_to_linear(uint8_t code) { return kAlaw[code]; }
int16_t ulaw_to_linear(uint8_t code) { return kUlaw[code]; }

void alaw_expand(const uint8_t *input, int16_t *output, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        output[i] = kAlaw[input[i]];
}

void ulaw_expand(const uint8_t *input, int16_t *output, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        output[i] = kUlaw[input[i]];
}

}  // namespace zb::coding
