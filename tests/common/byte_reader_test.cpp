// The byte reader: values in both byte orders, reads up to the end, and a
// reader that stays failed after a short read.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "bytes/byte_reader.h"

namespace {

using zb::bytes::ByteReader;

constexpr uint8_t kData[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 'a', 'b', 0, 0xFE, 0xFF};

TEST(ByteReader, ReadsBothByteOrdersUpToTheEnd)
{
    ByteReader r(kData, sizeof kData);
    EXPECT_EQ(r.u8(), 0x12u);
    EXPECT_EQ(r.be16(), 0x3456u);
    EXPECT_EQ(r.le16(), 0x9A78u);
    EXPECT_STREQ(r.text(), "ab");
    EXPECT_EQ(r.position(), 8u);
    EXPECT_EQ(r.le16(), 0xFFFEu);
    EXPECT_EQ(r.remaining(), 0u);
    EXPECT_TRUE(r.ok());

    ByteReader wide(kData, sizeof kData);
    EXPECT_EQ(wide.be32(), 0x12345678u);
    EXPECT_EQ(wide.le32(), 0x0062619Au);
    EXPECT_EQ(wide.bytes(2), kData + 8);
    EXPECT_TRUE(wide.ok());
}

TEST(ByteReader, LoadsMatchTheCheckedReads)
{
    EXPECT_EQ(zb::bytes::load_be16(kData), 0x1234u);
    EXPECT_EQ(zb::bytes::load_le16(kData), 0x3412u);
    EXPECT_EQ(zb::bytes::load_be32(kData + 1), 0x3456789Au);
    EXPECT_EQ(zb::bytes::load_le32(kData + 1), 0x9A785634u);
    EXPECT_EQ(zb::bytes::load_le32(kData + 6), 0xFFFE0062u) << "the top byte's high bit survives";
}

// Each way of reading past the end: the read yields zero (or null), the
// position stays, and every later read fails too, even one that would fit.
TEST(ByteReader, StaysFailedAfterAShortRead)
{
    struct Case {
        const char *name;
        size_t size;
        bool (*short_read)(ByteReader &);  // true when it yielded zero or null
    };
    const Case cases[] = {
        {"u8", 0, [](ByteReader &r) { return r.u8() == 0; }},
        {"be16", 1, [](ByteReader &r) { return r.be16() == 0; }},
        {"le16", 1, [](ByteReader &r) { return r.le16() == 0; }},
        {"be32", 3, [](ByteReader &r) { return r.be32() == 0; }},
        {"le32", 3, [](ByteReader &r) { return r.le32() == 0; }},
        {"bytes", 4, [](ByteReader &r) { return r.bytes(5) == nullptr; }},
        {"bytes of 2^64 - 1", 4, [](ByteReader &r) { return r.bytes(UINT64_MAX) == nullptr; }},
        {"skip", 4, [](ByteReader &r) { return !r.skip(5); }},
        {"text without its NUL", 5, [](ByteReader &r) { return r.text() == nullptr; }},
    };
    for (const Case &c : cases) {
        ByteReader r(kData, c.size);
        EXPECT_TRUE(c.short_read(r)) << c.name;
        EXPECT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.position(), 0u) << c.name;
        EXPECT_EQ(r.u8(), 0u) << c.name;
        EXPECT_FALSE(r.skip(0)) << c.name;
        EXPECT_EQ(r.text(), nullptr) << c.name;
        EXPECT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.position(), 0u) << c.name;
    }
}

}  // namespace
