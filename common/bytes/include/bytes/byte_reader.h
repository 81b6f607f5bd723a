// Bounds-checked reads over a file image. A read past the end yields zeros
// and leaves the reader failed for good, so a parser reads a whole header and
// checks ok() once.
#ifndef ZB_BYTES_BYTE_READER_H
#define ZB_BYTES_BYTE_READER_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zb::bytes {

class ByteReader {
public:
    ByteReader(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    bool ok() const { return ok_; }
    size_t position() const { return position_; }
    size_t remaining() const { return size_ - position_; }

    uint32_t u8() { return take(1) ? data_[position_ - 1] : 0; }
    uint32_t be16() { return take(2) ? uint32_t{at(-2)} << 8 | at(-1) : 0; }
    uint32_t le16() { return take(2) ? uint32_t{at(-1)} << 8 | at(-2) : 0; }
    uint32_t be32()
    {
        return take(4) ? uint32_t{at(-4)} << 24 | uint32_t{at(-3)} << 16 | uint32_t{at(-2)} << 8 | at(-1) : 0;
    }
    uint32_t le32()
    {
        return take(4) ? uint32_t{at(-1)} << 24 | uint32_t{at(-2)} << 16 | uint32_t{at(-3)} << 8 | at(-4) : 0;
    }

    // `count` bytes in place, or null (and failed) when fewer remain.
    const uint8_t *bytes(uint64_t count) { return take(count) ? data_ + position_ - count : nullptr; }
    bool skip(uint64_t count) { return take(count); }

    // A NUL-terminated text in place, or null (and failed) when no NUL
    // follows before the end.
    const char *text()
    {
        if (!ok_)
            return nullptr;
        const void *nul = memchr(data_ + position_, 0, remaining());
        if (!nul) {
            ok_ = false;
            return nullptr;
        }
        const char *start = reinterpret_cast<const char *>(data_ + position_);
        position_ = static_cast<const uint8_t *>(nul) - data_ + 1;
        return start;
    }

private:
    bool take(uint64_t count)
    {
        if (!ok_ || count > remaining()) {
            ok_ = false;
            return false;
        }
        position_ += count;
        return true;
    }
    uint8_t at(ptrdiff_t back) const { return data_[position_ + back]; }

    const uint8_t *data_;
    size_t size_;
    size_t position_ = 0;
    bool ok_ = true;
};

}  // namespace zb::bytes

#endif
