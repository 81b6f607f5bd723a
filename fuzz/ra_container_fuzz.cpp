// The RealAudio container reader alone over any bytes in memory: the header,
// then slices of the three codecs' sizes until the data ends.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ra_container.h"

namespace {

struct Memory {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
};

int32_t read_memory(void *handle, void *buffer, int32_t length)
{
    auto *m = static_cast<Memory *>(handle);
    size_t n = std::min(static_cast<size_t>(length), m->size - m->at);
    if (n > 0)
        memcpy(buffer, m->data + m->at, n);
    m->at += n;
    return static_cast<int32_t>(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Memory memory{data, size};
    zb::ra::ContainerReader reader({&memory, read_memory});
    std::vector<uint8_t> scratch(zb::ra::kHeaderBufferBytes);
    if (reader.read_header(scratch.data()).codec == zb::ra::Codec::None)
        return 0;
    constexpr uint32_t kSliceSizes[] = {1440, 2736, 3340, 25};
    for (int call = 0; call < 256; ++call) {
        uint32_t slice = kSliceSizes[call % 4];
        std::vector<uint8_t> buffer(slice);
        if (reader.read_packets(buffer.data(), slice) == 0)
            break;
    }
    return 0;
}
