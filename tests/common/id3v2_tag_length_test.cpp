/*
 * Feeds tag_length bare ID3v2 headers and expects the whole tag's size, or 0 for a cut header or
 * another magic.
 */
#include <gtest/gtest.h>

#include <string>

#include "id3v2/tag_length.h"

namespace {

TEST(Id3v2TagLength, HeaderBodyAndFooter)
{
    const struct {
        const char *name;
        // Built with an explicit length because the headers contain NUL bytes.
        std::string bytes;
        // Size bytes carry 7 bits each, so 01 00 is 128; header and footer add 10 each.
        uint64_t length;
    } cases[] = {
        {"no body", std::string("ID3\x04\0\0\0\0\0\0", 10), 10},
        {"7-bit groups", std::string("ID3\x03\0\0\x01\x02\x03\x04", 10), 10 + (1u << 21 | 2u << 14 | 3u << 7 | 4u)},
        {"the largest body", std::string("ID3\x04\0\0\x7f\x7f\x7f\x7f", 10), 10 + 0x0FFFFFFFu},
        {"a footer", std::string("ID3\x04\0\x10\0\0\x01\0", 10), 10 + 128 + 10},
        {"another magic", std::string("ID4\x04\0\0\0\0\0\0", 10), 0},
        {"a cut header", std::string("ID3\x04\0\0\0\0\0", 9), 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(zb::id3v2::tag_length(reinterpret_cast<const uint8_t *>(c.bytes.data()), c.bytes.size()), c.length)
            << c.name;
}

}  // namespace
