// Bounds-checked reads over a file image. A read past the end yields zeros
// and leaves the reader failed for good, so a parser reads a whole header and
// checks ok() once. The loads below it read in place without a check, for
// code that has checked the length of what it reads once, beforehand.
#ifndef ZB_BYTES_BYTE_READER_H
#define ZB_BYTES_BYTE_READER_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zb::bytes {

inline uint16_t load_be16(const uint8_t *at) { return static_cast<uint16_t>(at[0] << 8 | at[1]); }
inline uint16_t load_le16(const uint8_t *at) { return static_cast<uint16_t>(at[1] << 8 | at[0]); }
inline uint32_t load_be32(const uint8_t *at) { return uint32_t{load_be16(at)} << 16 | load_be16(at + 2); }
inline uint32_t load_le32(const uint8_t *at) { return uint32_t{load_le16(at + 2)} << 16 | load_le16(at); }

class ByteReader {
public:
    ByteReader(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    bool ok() const { return ok_; }
    size_t position() const { return position_; }
    size_t remaining() const { return size_ - position_; }

    uint32_t u8() { return take(1) ? data_[position_ - 1] : 0; }
    uint32_t be16() { return take(2) ? load_be16(data_ + position_ - 2) : 0; }
    uint32_t le16() { return take(2) ? load_le16(data_ + position_ - 2) : 0; }
    uint32_t be32() { return take(4) ? load_be32(data_ + position_ - 4) : 0; }
    uint32_t le32() { return take(4) ? load_le32(data_ + position_ - 4) : 0; }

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

    const uint8_t *data_;
    size_t size_;
    size_t position_ = 0;
    bool ok_ = true;
};

}  // namespace zb::bytes

#endif
