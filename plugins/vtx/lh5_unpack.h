// Unpacks a VTX file's register data, an -lh5- stream held in memory.
#ifndef PLUGINS_VTX_LH5_UNPACK_H
#define PLUGINS_VTX_LH5_UNPACK_H

#include <cstdint>

namespace zb::vtx {

// Decodes exactly `unpacked_size` bytes from the `packed_size` bytes at
// `packed` into `out`. 1 on success; 0 (with a message) for a bad table, a
// failed allocation, or a stream that ends before `unpacked_size` bytes are
// decoded.
int lh5_unpack(const uint8_t *packed, uint8_t *out, uint32_t unpacked_size, uint32_t packed_size);

}  // namespace zb::vtx

#endif
