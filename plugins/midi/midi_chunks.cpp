#include "midi_chunks.h"

#include <cstring>

#include "bytes/byte_reader.h"

namespace zb::midi {

namespace {

// How far in the file the header may start (the recognition's window).
constexpr size_t kHeaderWindow = 18;
constexpr size_t kChunkHead = 8;

}  // namespace

bool Chunk::is(const char *id) const { return memcmp(head, id, 4) == 0; }

void walk_chunks(const uint8_t *data, size_t size, const std::function<bool(const Chunk &)> &visit)
{
    if (!data)
        return;
    const size_t window = size < kHeaderWindow + 4 ? size : kHeaderWindow + 4;
    const auto *header = static_cast<const uint8_t *>(memmem(data, window, "MThd", 4));
    if (!header)
        return;
    bytes::ByteReader file(header, size - static_cast<size_t>(header - data));
    // Every chunk takes at least its head, so the walk ends.
    while (file.remaining() >= kChunkHead) {
        Chunk chunk;
        chunk.head = file.bytes(4);
        uint32_t length = file.be32();
        chunk.size = length < file.remaining() ? length : file.remaining();
        chunk.body = file.bytes(chunk.size);
        if (!visit(chunk))
            return;
    }
}

}  // namespace zb::midi
