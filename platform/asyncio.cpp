// asyncio.library: a read-ahead buffer over a dos.library file. Reads are
// served from the buffer, which is refilled a whole buffer at a time.
#include "platform/asyncio.h"

#include <algorithm>
#include <cstring>

#include "internal.h"

// Callers reach open, read and close through the table behind asyncio_interface, and this record
// carries the state between those calls. Bytes from consumed up to filled are handed out first;
// the file is read only when the two meet. That refill runs inside the read call itself, which
// waits for it. Closing frees the record, so the pointer is dead afterwards.
struct AsyncFile {
    DosFile *file;
    uint8_t *buffer;  // buffer_size bytes, allocated behind the record
    size_t buffer_size;
    size_t filled;    // valid bytes in buffer
    size_t consumed;  // bytes of buffer already handed out
};

namespace zb::platform {
namespace {

AsyncFile *OpenAsync(const char *name, int32_t mode, int32_t buffer_size)
{
    if (mode != MODE_READ || buffer_size <= 0)
        return nullptr;
    // One block holds record and buffer, so a single free_vec releases both.
    auto *async = static_cast<AsyncFile *>(alloc_vec(static_cast<uint32_t>(sizeof(AsyncFile) + buffer_size), 0));
    if (!async)
        return nullptr;
    DosFile *file = dos_interface()->Open(name, MODE_OLDFILE);
    if (!file) {
        free_vec(async);
        return nullptr;
    }
    *async = {file, reinterpret_cast<uint8_t *>(async + 1), static_cast<size_t>(buffer_size), 0, 0};
    return async;
}

int32_t ReadAsync(AsyncFile *async, void *buffer, int32_t length)
{
    if (!async || length < 0)
        return -1;
    auto *out = static_cast<uint8_t *>(buffer);
    int32_t total = 0;
    while (total < length) {
        // Also true for a new record, where both are 0, so the first read fills the buffer.
        if (async->consumed == async->filled) {
            int32_t got = dos_interface()->Read(async->file, async->buffer, static_cast<int32_t>(async->buffer_size));
            if (got < 0)
                return -1;
            // End of file gives a short count, or 0 if nothing was copied.
            if (got == 0)
                break;
            async->filled = static_cast<size_t>(got);
            async->consumed = 0;
        }
        // With a 100-byte buffer and full refills, a first read of 250 takes 100, 100 and 50,
        // leaving 50 for the next call.
        size_t take = std::min(async->filled - async->consumed, static_cast<size_t>(length - total));
        memcpy(out + total, async->buffer + async->consumed, take);
        async->consumed += take;
        total += static_cast<int32_t>(take);
    }
    return total;
}

int32_t CloseAsync(AsyncFile *async)
{
    if (!async)
        return 0;
    // Close comes first because the file handle is stored in the block being freed.
    int32_t result = dos_interface()->Close(async->file);
    free_vec(async);
    return result;
}

AsyncIOIFace g_asyncio = [] {
    AsyncIOIFace asyncio{};
    asyncio.OpenAsync = OpenAsync;
    asyncio.ReadAsync = ReadAsync;
    asyncio.CloseAsync = CloseAsync;
    return asyncio;
}();

}  // namespace

Interface *asyncio_interface() { return reinterpret_cast<Interface *>(&g_asyncio); }

}  // namespace zb::platform
