// The -lh5- depacker: round trips through the test packer, real archives
// against their stored CRC, and the malformed streams it must refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fixtures/lh5_encoder.h"
#include "lh5/lh5_decoder.h"
#include "support/corpus.h"
#include "support/exact_image.h"

namespace {

namespace lh5 = zb::lh5;
using zb::fixtures::BitWriter;
using zb::fixtures::Bytes;

constexpr uint8_t kCanary = 0x5A;

// Unpacks into a buffer with canary bytes behind it; fails the test when
// anything past `unpacked_size` changed. The workspace starts as junk.
lh5::Result unpack(const Bytes &packed, size_t unpacked_size, Bytes &out, bool with_workspace = true)
{
    constexpr size_t kGuard = 64;
    Bytes buffer(unpacked_size + kGuard, kCanary);
    Bytes workspace(lh5::Decoder::kWorkspaceBytes, 0xA5);
    zb::test::ExactImage image(packed);
    lh5::Result result = lh5::Decoder::unpack(image.data(), image.size(), buffer.data(), unpacked_size,
                                              with_workspace ? workspace.data() : nullptr);
    for (size_t i = unpacked_size; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], kCanary) << "written past the output at " << i;
    out.assign(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(unpacked_size));
    return result;
}

enum class Content { Random, Zeros, Text, RegisterDump, Runs, RepeatAtWindow };

Bytes make_content(Content kind, size_t size, std::mt19937 &rng)
{
    Bytes data(size);
    std::uniform_int_distribution<int> byte(0, 255);
    switch (kind) {
    case Content::Random:
        for (auto &b : data)
            b = static_cast<uint8_t>(byte(rng));
        break;
    case Content::Zeros:
        break;
    case Content::Text: {
        static const char *const kWords[] = {"the ", "chip ", "tune ", "plays ", "a ", "square ", "wave\n", "noise "};
        std::string text;
        while (text.size() < size)
            text += kWords[byte(rng) % 8];
        std::copy_n(text.begin(), size, data.begin());
        break;
    }
    case Content::RegisterDump: {
        // 14 register streams one after the other, each slowly changing.
        for (size_t i = 0; i < size; ++i) {
            if (i == 0 || byte(rng) < 16)
                data[i] = static_cast<uint8_t>(byte(rng) & 0x1F);
            else
                data[i] = data[i - 1];
        }
        break;
    }
    case Content::Runs:
        for (size_t i = 0; i < size;) {
            size_t run = 1 + byte(rng) * byte(rng) / 64;
            uint8_t value = static_cast<uint8_t>(byte(rng));
            for (size_t k = 0; k < run && i < size; ++k)
                data[i++] = value;
        }
        break;
    case Content::RepeatAtWindow:  // matches at the largest distance, 8192
        for (size_t i = 0; i < size; ++i)
            data[i] = i < 8192 ? static_cast<uint8_t>(byte(rng)) : data[i - 8192];
        break;
    }
    return data;
}

TEST(Lh5Decoder, RoundTripsWhatThePackerMakes)
{
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const size_t kSizes[] = {0, 1, 2, 3, 4, 100, 8191, 8192, 8193, 16389, 70000, 300000};
    const Content kContents[] = {Content::Random,       Content::Zeros,          Content::Text,
                                 Content::RegisterDump, Content::RepeatAtWindow, Content::Runs};
    const size_t kBlockSymbols[] = {65535, 1000, 1};
    for (Content content : kContents) {
        for (size_t size : kSizes) {
            for (size_t block_symbols : kBlockSymbols) {
                if (block_symbols == 1 && size > 20000)
                    continue;  // a table per symbol: slow and nothing new
                SCOPED_TRACE("content " + std::to_string(static_cast<int>(content)) + ", size " + std::to_string(size) +
                             ", block " + std::to_string(block_symbols));
                Bytes data = make_content(content, size, rng);
                Bytes packed = zb::fixtures::lh5_pack(data, block_symbols);
                Bytes out;
                ASSERT_EQ(unpack(packed, size, out), lh5::Result::Ok);
                ASSERT_EQ(out, data);
            }
        }
    }
}

// The level-0 archive that packed YM files are: the fields the YM loader
// reads lead to the stream, and the stream gives the data back.
TEST(Lh5Decoder, UnpacksTheArchiveFormTheFixturesWrite)
{
    std::mt19937 rng(7);
    Bytes data = make_content(Content::RegisterDump, 50000, rng);
    Bytes archive = zb::fixtures::lha_archive(data, "TUNE.YM");

    ASSERT_GT(archive.size(), 24u);
    EXPECT_EQ(std::string(archive.begin() + 2, archive.begin() + 7), "-lh5-");
    EXPECT_EQ(archive[20], 0) << "header level";
    uint32_t unpacked = archive[11] | archive[12] << 8 | archive[13] << 16 | uint32_t{archive[14]} << 24;
    EXPECT_EQ(unpacked, data.size());
    size_t name_length = archive[21];
    EXPECT_EQ(std::string(archive.begin() + 22, archive.begin() + 22 + static_cast<ptrdiff_t>(name_length)), "TUNE.YM");

    Bytes packed(archive.begin() + 24 + static_cast<ptrdiff_t>(name_length), archive.end());
    Bytes out;
    ASSERT_EQ(unpack(packed, unpacked, out), lh5::Result::Ok);
    EXPECT_EQ(out, data);
}

// Real archives made elsewhere: each unpacks to the CRC-16 its header stores.
TEST(Lh5Decoder, UnpacksRealArchivesToTheirStoredCrc)
{
    std::vector<std::string> files = zb::test::corpus_files("ym");
    ZB_REQUIRE_CORPUS(!files.empty(), "ym files");
    int packed_files = 0;
    for (const std::string &path : files) {
        SCOPED_TRACE(path);
        std::ifstream file(path, std::ios::binary);
        Bytes image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (image.size() < 24 || image[0] == 0 || std::memcmp(&image[2], "-lh5-", 5) != 0)
            continue;  // not packed
        size_t data_start = 24 + size_t{image[21]};
        ASSERT_LE(data_start, image.size());
        uint32_t unpacked = image[11] | image[12] << 8 | image[13] << 16 | uint32_t{image[14]} << 24;
        uint16_t stored_crc = static_cast<uint16_t>(image[data_start - 2] | image[data_start - 1] << 8);
        Bytes packed(image.begin() + static_cast<ptrdiff_t>(data_start), image.end());
        Bytes out;
        ASSERT_EQ(unpack(packed, unpacked, out), lh5::Result::Ok);
        EXPECT_EQ(zb::fixtures::lha_crc16(out.data(), out.size()), stored_crc);
        ++packed_files;
    }
    EXPECT_GT(packed_files, 0);
}

// Stream pieces for hand-made blocks.
void block_header(BitWriter &bits, uint32_t symbols) { bits.put(symbols, 16); }
void single(BitWriter &bits, int count_bits, uint32_t value)  // a table whose every read is `value`
{
    bits.put(0, count_bits);
    bits.put(value, count_bits);
}
void long_length(BitWriter &bits, unsigned length)  // a pre-code or position length of 7 or more
{
    bits.put(7, 3);
    for (unsigned k = 7; k < length; ++k)
        bits.put(1, 1);
    bits.put(0, 1);
}

struct BadTableCase {
    const char *name;
    void (*write)(BitWriter &bits);
};

// Each malformed table used to be decoded regardless: reads and writes past
// the length arrays, tree walks through unset nodes. Each now stops the
// depacker at once with BadTable.
const BadTableCase kBadTables[] = {
    {"pre-code single value out of range",
     [](BitWriter &b) {
         block_header(b, 1);
         single(b, 5, 19);
     }},
    {"pre-code count above its table",
     [](BitWriter &b) {
         block_header(b, 1);
         b.put(20, 5);
     }},
    {"pre-code length above 16",
     [](BitWriter &b) {
         block_header(b, 1);
         b.put(2, 5);
         b.put(1, 3);
         long_length(b, 17);
     }},
    {"pre-code lengths short of the code space",
     [](BitWriter &b) {
         block_header(b, 1);
         b.put(2, 5);
         b.put(1, 3);
         b.put(0, 3);
     }},
    {"pre-code lengths over the code space",
     [](BitWriter &b) {
         block_header(b, 1);
         b.put(3, 5);
         b.put(1, 3);
         b.put(1, 3);
         b.put(1, 3);
         b.put(0, 2);
     }},
    {"symbol single value out of range",
     [](BitWriter &b) {
         block_header(b, 1);
         single(b, 5, 0);
         single(b, 9, 510);
     }},
    {"symbol count above its table",
     [](BitWriter &b) {
         block_header(b, 1);
         single(b, 5, 0);
         b.put(511, 9);
     }},
    {"symbol zero run past the end",  // every pre-code read is 2: 20 + 9 bits of zeros
     [](BitWriter &b) {
         block_header(b, 1);
         single(b, 5, 2);
         b.put(510, 9);
         b.put(480, 9);
         b.put(0, 9);
     }},
    {"symbol lengths short of the code space",  // every pre-code read is 3: a length of 1
     [](BitWriter &b) {
         block_header(b, 1);
         single(b, 5, 3);
         b.put(1, 9);
     }},
    {"position single value out of range",
     [](BitWriter &b) {
         block_header(b, 1);
         single(b, 5, 0);
         single(b, 9, 256);
         single(b, 4, 14);
     }},
    {"position count above its table",
     [](BitWriter &b) {
         block_header(b, 1);
         single(b, 5, 0);
         single(b, 9, 256);
         b.put(15, 4);
     }},
    {"position length above 16",
     [](BitWriter &b) {
         block_header(b, 1);
         single(b, 5, 0);
         single(b, 9, 256);
         b.put(1, 4);
         long_length(b, 20);
     }},
};

TEST(Lh5Decoder, BadTablesStopDecodingAtOnce)
{
    for (const BadTableCase &bad : kBadTables) {
        SCOPED_TRACE(bad.name);
        BitWriter bits;
        bad.write(bits);
        Bytes out;
        ASSERT_EQ(unpack(bits.bytes(), 100, out), lh5::Result::BadTable);
        EXPECT_EQ(out, Bytes(100, kCanary)) << "the block with the bad table is not written";
    }
}

TEST(Lh5Decoder, BadTableInALaterBlockKeepsTheBlocksBeforeIt)
{
    BitWriter bits;
    block_header(bits, 8192);  // 8192 times the literal 'A', no bits per symbol
    single(bits, 5, 0);
    single(bits, 9, 'A');
    single(bits, 4, 0);
    block_header(bits, 1);  // a symbol count above its table
    single(bits, 5, 0);
    bits.put(511, 9);
    Bytes out;
    ASSERT_EQ(unpack(bits.bytes(), 10000, out), lh5::Result::BadTable);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 8192), Bytes(8192, 'A'));
    EXPECT_EQ(Bytes(out.begin() + 8192, out.end()), Bytes(10000 - 8192, kCanary));
}

// The window used to start with whatever the allocation held, so a distance
// reaching before the first byte copied junk (the workspace starts as junk).
TEST(Lh5Decoder, WindowStartsZeroed)
{
    BitWriter bits;
    block_header(bits, 1);
    single(bits, 5, 0);
    single(bits, 9, 256 + 10 - 3);  // a match of 10 bytes
    single(bits, 4, 13);            // distance 4096 + the next 12 bits + 1
    bits.put(100, 12);
    Bytes out;
    ASSERT_EQ(unpack(bits.bytes(), 10, out), lh5::Result::Ok);
    EXPECT_EQ(out, Bytes(10, 0));
}

// A stream that needs bits past its end is truncated, whether the missing
// bits would have been literals or tables; the blocks before the one where
// the input ran out are written. A whole stream with bytes after it is not.
TEST(Lh5Decoder, ReportsAStreamThatEndsTooSoon)
{
    Bytes out;
    EXPECT_EQ(unpack({}, 20000, out), lh5::Result::Truncated);

    std::mt19937 rng(11);
    Bytes data = make_content(Content::Text, 9000, rng);
    Bytes packed = zb::fixtures::lh5_pack(data);
    ASSERT_EQ(unpack(packed, data.size() + 3000, out), lh5::Result::Truncated) << "asked for more than it holds";
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 8192, out.begin())) << "the first block is kept";
    for (size_t keep : {packed.size() / 2, packed.size() - 1, size_t{3}}) {
        Bytes cut(packed.begin(), packed.begin() + static_cast<ptrdiff_t>(keep));
        EXPECT_EQ(unpack(cut, data.size(), out), lh5::Result::Truncated) << keep << " of " << packed.size() << " bytes";
    }
    Bytes padded = packed;
    padded.resize(packed.size() + 100, 0xFF);
    ASSERT_EQ(unpack(padded, data.size(), out), lh5::Result::Ok);
    EXPECT_EQ(out, data);
}

TEST(Lh5Decoder, ReportsAFailedAllocationAndWritesNothing)
{
    Bytes out;
    EXPECT_EQ(unpack(zb::fixtures::lh5_pack(Bytes(50, 1)), 50, out, false), lh5::Result::OutOfMemory);
    EXPECT_EQ(out, Bytes(50, kCanary));
}

TEST(Lh5Decoder, UnpackedSizeZeroWritesNothing)
{
    Bytes out;
    EXPECT_EQ(unpack(zb::fixtures::lh5_pack(Bytes(50, 1)), 0, out), lh5::Result::Ok);
}

}  // namespace
