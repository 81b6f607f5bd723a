// An image handed to a parser in an allocation of exactly its size. A
// std::vector may own more than it holds (after a resize() that shrank it,
// or by its growth), so a read one byte past its end stays inside the
// allocation and the address sanitizer stays silent; here that read leaves
// the allocation and is reported.
#ifndef TESTS_SUPPORT_EXACT_IMAGE_H
#define TESTS_SUPPORT_EXACT_IMAGE_H

#include <cstdint>
#include <cstring>
#include <memory>

#include "fixtures/fixture.h"

namespace zb::test {

class ExactImage {
public:
    explicit ExactImage(const fixtures::Bytes &bytes) : bytes_(new uint8_t[bytes.size()]), size_(bytes.size())
    {
        if (size_)
            memcpy(bytes_.get(), bytes.data(), size_);
    }

    uint8_t *data() { return bytes_.get(); }
    const uint8_t *data() const { return bytes_.get(); }
    size_t size() const { return size_; }

private:
    std::unique_ptr<uint8_t[]> bytes_;
    size_t size_;
};

}  // namespace zb::test

#endif
