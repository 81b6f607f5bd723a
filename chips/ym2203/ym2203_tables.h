// The YM2203 core's tables: the log-sine and exponential tables built once
// per process, and the constant envelope and prescaler tables.
#ifndef CHIPS_YM2203_YM2203_TABLES_H
#define CHIPS_YM2203_YM2203_TABLES_H

#include <cstdint>

namespace zb::fm {

constexpr int kTlTabSize = 6656;        // 13 halvings x (positive, negative) x 256 steps
constexpr int kSinTabSize = 1024;       // one sine period
constexpr int32_t kMaxAtten = 1023;     // silent
constexpr uint32_t kSilentAtten = 832;  // an operator this quiet or quieter is not computed

// The amplitude table runs on in zeros this far, so that an operator louder
// than kSilentAtten reads it without a bounds check: its index, out_atten x
// 8 plus a sin_tab value, stays below.
constexpr int kTlTabPadded = kTlTabSize + 8 * static_cast<int>(kSilentAtten);

// Linear amplitude by attenuation index, in (positive, negative) pairs;
// kTlTabPadded entries.
const int32_t *tl_tab();
// Log-attenuation index of |sin| by phase step, times 2, plus 1 when negative.
const uint32_t *sin_tab();

// Attenuation increments of the eight sub-steps of each envelope rate, row r
// at index 8r; row 17 jumps an attack in one step, row 18 never moves.
constexpr uint8_t eg_inc[19 * 8] = {
    0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 1,  1,  0,  1,  0,  1,  1,  1,  0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2,  1,  1,  1,  2,  1,  2,  1,  2, 1, 2, 1, 2, 1, 2, 2, 2, 1, 2,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  4,  2,  2,  2,  4,  2,  4,  2, 4, 2, 4, 2, 4, 2, 4, 4, 4, 2,
    4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,  4,  8,  4,  4,  4,  8,  4,  8, 4, 8, 4, 8, 4, 8, 4, 8, 8, 8,
    4, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 16, 16, 16, 16, 16, 16, 16, 16, 0, 0, 0, 0, 0, 0, 0, 0,
};
constexpr uint8_t kAttackInOneStep = 17 * 8;
constexpr uint8_t kNeverMoves = 18 * 8;

// First eg_inc index by rate index: 0-31 no change, 32-79 rows 0 to 3 in
// turn, 80-91 rows 4 to 15, 92-127 row 16.
constexpr auto eg_rate_select = [] {
    struct Table {
        uint8_t at[128];
        constexpr uint8_t operator[](int i) const { return at[i]; }
    } table{};
    for (int i = 0; i < 128; ++i)
        table.at[i] = i < 32 ? kNeverMoves : i < 80 ? (i % 4) * 8 : i < 92 ? 32 + (i - 80) * 8 : 128;
    return table;
}();

// How many envelope steps a rate waits between firings, as a power of two:
// 11 for rate indexes 32-35 down to 0 for 76-79.
constexpr auto eg_rate_shift = [] {
    struct Table {
        uint8_t at[128];
        constexpr uint8_t operator[](int i) const { return at[i]; }
    } table{};
    for (int i = 32; i < 80; ++i)
        table.at[i] = static_cast<uint8_t>(11 - (i - 32) / 4);
    return table;
}();

// Sustain levels by the register's top four bits.
constexpr int32_t sl_table[16] = {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 992};

// Prescale by prescaler select.
constexpr int opn_pres[4] = {24, 24, 72, 36};

}  // namespace zb::fm

#endif
