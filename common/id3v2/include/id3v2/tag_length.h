// The length of an ID3v2 tag at the start of a file: a 10-byte header
// ("ID3", version, revision, flags, then the body's size in four 7-bit
// groups), the body, and a 10-byte footer when flag 0x10 says so.
#ifndef ZB_ID3V2_TAG_LENGTH_H
#define ZB_ID3V2_TAG_LENGTH_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zb::id3v2 {

constexpr size_t kHeaderBytes = 10;
constexpr uint8_t kFooterFlag = 0x10;

// The bytes of the tag that `data` starts with, footer included; 0 when it
// does not start with a whole tag header.
inline uint64_t tag_length(const uint8_t *data, size_t size)
{
    if (!data || size < kHeaderBytes || memcmp(data, "ID3", 3) != 0)
        return 0;
    uint64_t body = 0;
    for (size_t i = 6; i < kHeaderBytes; ++i)
        body = body << 7 | (data[i] & 0x7Fu);
    return kHeaderBytes + body + ((data[5] & kFooterFlag) ? kHeaderBytes : 0);
}

}  // namespace zb::id3v2

#endif
