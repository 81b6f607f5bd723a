// A file held in memory behind the MP4 reader's two callbacks, for the AAC
// tests.
#ifndef TESTS_AAC_MEMORY_FILE_H
#define TESTS_AAC_MEMORY_FILE_H

#include <algorithm>
#include <cstring>

#include "fixtures/fixture.h"
#include "frame/library.h"
#include "mp4_reader.h"
#include "platform/platform.h"

namespace zb::test {

struct MemoryFile {
    fixtures::Bytes bytes;
    uint64_t position = 0;
    aac::MP4Callbacks callbacks{};

    explicit MemoryFile(fixtures::Bytes data) : bytes(std::move(data))
    {
        IExec = platform::exec();  // the reader allocates through the platform, as inside the plug-in
        callbacks.user = this;
        callbacks.read = [](void *user, void *buffer, uint32_t length) {
            auto *f = static_cast<MemoryFile *>(user);
            uint64_t left = f->position < f->bytes.size() ? f->bytes.size() - f->position : 0;
            auto n = static_cast<uint32_t>(std::min<uint64_t>(length, left));
            if (n)
                memcpy(buffer, f->bytes.data() + f->position, n);
            f->position += n;
            return static_cast<int32_t>(n);
        };
        callbacks.seek = [](void *user, uint64_t position) {
            static_cast<MemoryFile *>(user)->position = position;
            return 0;
        };
    }
    MemoryFile(const MemoryFile &) = delete;
    MemoryFile &operator=(const MemoryFile &) = delete;
};

}  // namespace zb::test

#endif
