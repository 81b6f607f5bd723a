// ACM block unpacking and the inverse transform over raw bytes: the first
// two bytes choose the stream's layout (level, rows, channels), the rest is
// the bit stream of blocks behind a header written here. Every block is
// decoded and read out in small slices.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "acm_read.h"
#include "acm_stream.h"
#include "frame/library.h"
#include "platform/platform.h"

namespace {

struct Source {
    std::vector<uint8_t> bytes;
    size_t position = 0;
};

int32_t read(void *buffer, int32_t size, int32_t count, void *source)
{
    auto *s = static_cast<Source *>(source);
    size_t n = std::min(size_t(size) * size_t(count), s->bytes.size() - s->position);
    memcpy(buffer, s->bytes.data() + s->position, n);
    s->position += n;
    return static_cast<int32_t>(n);
}

int32_t seek(void *source, int32_t offset, int32_t mode)
{
    auto *s = static_cast<Source *>(source);
    size_t base = mode == -1 ? 0 : mode == 1 ? s->bytes.size() : s->position;
    s->position = std::min(s->bytes.size(), base + static_cast<size_t>(offset));
    return 0;
}

int32_t length(void *source) { return static_cast<int32_t>(static_cast<Source *>(source)->position); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // Levels up to 10 and rows up to 64 keep a block small enough for many
    // inputs a second.
    uint32_t level = data[0] % 11;
    uint32_t rows = (data[1] & 0x3F) + 1;
    uint32_t channels = (data[1] >> 6) + 1;
    uint32_t values = 1u << 20;
    Source source;
    source.bytes = {0x97, 0x28, 0x03, 0x01};
    for (uint32_t v : {values & 0xFFFF, values >> 16, channels, 22050u})
        source.bytes.insert(source.bytes.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
    uint32_t layout = level | rows << 4;
    source.bytes.insert(source.bytes.end(), {static_cast<uint8_t>(layout), static_cast<uint8_t>(layout >> 8)});
    source.bytes.insert(source.bytes.end(), data + 2, data + size);

    IExec = zb::platform::exec();
    zb::acm::acm_io io = {read, seek, nullptr, length};
    zb::acm::acm_stream *stream = nullptr;
    if (zb::acm::acm_open_stream(&stream, &source, io) != zb::acm::ACM_OK)
        return 0;
    int16_t samples[4096];
    for (int i = 0; i < 4096 && zb::acm::acm_read_pcm(stream, samples, 1 + i % 4096) > 0; ++i) {
    }
    zb::acm::acm_seek_frame(stream, 3);
    zb::acm::acm_read_pcm(stream, samples, 4096);
    zb::acm::acm_close_stream(stream);
    return 0;
}
