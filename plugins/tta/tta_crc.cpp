#include "tta_crc.h"

#include <array>

namespace zb::tta {
namespace {

// Table k folds a byte that has k more bytes behind it in the same step, so
// that four bytes go in one step.
constexpr std::array<std::array<uint32_t, 256>, 4> kCrcTables = [] {
    std::array<std::array<uint32_t, 256>, 4> tables{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t value = i;
        for (int bit = 0; bit < 8; ++bit)
            value = value & 1 ? (value >> 1) ^ 0xEDB88320u : value >> 1;
        tables[0][i] = value;
    }
    for (size_t k = 1; k < 4; ++k)
        for (uint32_t i = 0; i < 256; ++i)
            tables[k][i] = (tables[k - 1][i] >> 8) ^ tables[0][tables[k - 1][i] & 0xFF];
    return tables;
}();

}  // namespace

uint32_t tta_crc_update(uint32_t reg, const uint8_t *bytes, size_t count)
{
    const auto &t = kCrcTables;
    for (; count >= 4; count -= 4, bytes += 4) {
        reg ^= uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
        reg = t[3][reg & 0xFF] ^ t[2][(reg >> 8) & 0xFF] ^ t[1][(reg >> 16) & 0xFF] ^ t[0][reg >> 24];
    }
    for (; count > 0; --count, ++bytes)
        reg = (reg >> 8) ^ t[0][(reg ^ *bytes) & 0xFF];
    return reg;
}

}  // namespace zb::tta
