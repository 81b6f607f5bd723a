// The -lh5- depacker alone: the first three bytes of the input are the
// unpacked size (little-endian, 17 bits: sixteen 8192-byte blocks at most, so
// that runs stay quick), the rest is the stream.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lh5/lh5_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    size_t unpacked = data[0] | data[1] << 8 | (data[2] & 0x01) << 16;
    std::vector<uint8_t> out(unpacked), workspace(zb::lh5::Decoder::kWorkspaceBytes);
    zb::lh5::Decoder::unpack(data + 3, size - 3, out.data(), out.size(), workspace.data());
    return 0;
}
