// The CRC-32 that guards the header, the seek table and every TTA frame:
// the reflected polynomial 0xEDB88320, register preset to all ones, result
// complemented.
#ifndef PLUGINS_TTA_TTA_CRC_H
#define PLUGINS_TTA_TTA_CRC_H

#include <cstddef>
#include <cstdint>

namespace zb::tta {

// Folds `count` bytes into a running register (preset 0xFFFFFFFF, not yet
// complemented).
uint32_t tta_crc_update(uint32_t reg, const uint8_t *bytes, size_t count);

// The finished CRC of `count` bytes; 0 for none.
inline uint32_t tta_crc32(const uint8_t *bytes, size_t count)
{
    return tta_crc_update(0xFFFFFFFFu, bytes, count) ^ 0xFFFFFFFFu;
}

}  // namespace zb::tta

#endif
