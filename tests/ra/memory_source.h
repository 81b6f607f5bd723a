// A file image read through the container reader's callback, for the tests
// that run the reader and the decoders without the plug-in.
#ifndef TESTS_RA_MEMORY_SOURCE_H
#define TESTS_RA_MEMORY_SOURCE_H

#include <algorithm>
#include <cstring>
#include <utility>

#include "fixtures/fixture.h"
#include "ra_container.h"

namespace zb::test {

struct MemorySource {
    explicit MemorySource(fixtures::Bytes bytes) : bytes(std::move(bytes)) {}

    ra::Source source() { return {this, read}; }

    static int32_t read(void *handle, void *buffer, int32_t length)
    {
        auto *self = static_cast<MemorySource *>(handle);
        size_t n = std::min(static_cast<size_t>(length), self->bytes.size() - self->at);
        if (n > 0)
            memcpy(buffer, self->bytes.data() + self->at, n);
        self->at += n;
        return static_cast<int32_t>(n);
    }

    fixtures::Bytes bytes;
    size_t at = 0;
};

}  // namespace zb::test

#endif
