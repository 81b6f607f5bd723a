// The figures every FM chip of the family shares: envelope phases, detune
// amounts, the key code's note bits, multiples and the operator slots.
#ifndef CHIPS_FM_FM_TABLES_H
#define CHIPS_FM_FM_TABLES_H

#include <cstdint>

namespace zb::fm {

// An operator's envelope phase; the YM2151 calls decay and sustain its
// first and second decay.
enum EnvPhase : uint8_t { kOff, kRelease, kSustain, kDecay, kAttack };

// Detune amounts by detune value (0-3) and key code (0-31), in units that
// each chip scales to its phase steps; values 4 to 7 subtract them.
constexpr uint8_t kDetune[4][32] = {
    {0},
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 8, 8},
    {1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 16, 16, 16},
    {2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 20, 22, 22, 22, 22},
};

// An OPN key code: the block and two note bits from the top four bits of
// the 11-bit F-number.
constexpr uint8_t opn_key_code(uint32_t block, uint32_t fnum)
{
    constexpr uint8_t kNoteBits[16] = {0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 3, 3, 3, 3, 3, 3};
    return static_cast<uint8_t>(block << 2 | kNoteBits[fnum >> 7 & 15]);
}

// Twice the frequency multiple of MUL (0-15); MUL 0 halves the frequency.
constexpr uint8_t doubled_multiple(uint8_t mul) { return mul ? static_cast<uint8_t>(2 * mul) : 1; }

// Operators 1 to 4 sit in register (slot) order 1, 3, 2, 4: the slot of
// each operator.
constexpr int kSlotOfOperator[4] = {0, 2, 1, 3};

// Channel 3 in its special mode: the frequency register (0-2 of 0xA8 to
// 0xAA) that slots 0 to 2 take; slot 3 keeps the channel's own.
constexpr int kChannel3FrequencyOfSlot[3] = {1, 0, 2};

}  // namespace zb::fm

#endif
