#include "tta_crc.h"

#include <array>

namespace zb::tta {
namespace {

constexpr std::array<uint32_t, 256> kCrcTable = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t value = i;
        for (int bit = 0; bit < 8; ++bit)
            value = value & 1 ? (value >> 1) ^ 0xEDB88320u : value >> 1;
        table[i] = value;
    }
    return table;
}();

}  // namespace

uint32_t tta_crc_update(uint32_t reg, const uint8_t *bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        reg = (reg >> 8) ^ kCrcTable[(reg ^ bytes[i]) & 0xFF];
    return reg;
}

}  // namespace zb::tta
