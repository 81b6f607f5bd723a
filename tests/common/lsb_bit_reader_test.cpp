// The LSB-first bit reader: fields and unary runs across byte and run
// boundaries against a bit-by-bit reading of the same bytes, the padding
// past the source's end, and a restart.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bits/lsb_bit_reader.h"

namespace {

// Hands out `data` in runs of the given sizes, in turn, and counts how often
// it was asked.
struct RunSource {
    const std::vector<uint8_t> *data = nullptr;
    std::vector<size_t> run_sizes{1};
    size_t at = 0;
    size_t runs = 0;
    size_t asked = 0;

    bool next_run(const uint8_t *&begin, const uint8_t *&end)
    {
        ++asked;
        if (at == data->size())
            return false;
        size_t size = std::min(run_sizes[runs++ % run_sizes.size()], data->size() - at);
        begin = data->data() + at;
        end = begin + size;
        at += size;
        return true;
    }
};

using Reader = zb::bits::LsbBitReader<RunSource>;

Reader reader_over(const std::vector<uint8_t> &data, std::vector<size_t> run_sizes)
{
    return Reader(RunSource{&data, std::move(run_sizes)});
}

// The reference: bit i of the stream is bit i % 8 of byte i / 8; 0 past the end.
struct BitByBit {
    const std::vector<uint8_t> &data;
    uint64_t pos = 0;

    uint32_t bit()
    {
        uint64_t i = pos++;
        return i / 8 < data.size() ? data[i / 8] >> (i % 8) & 1 : 0;
    }
    uint32_t take(uint32_t n)
    {
        uint32_t value = 0;
        for (uint32_t k = 0; k < n; ++k)
            value |= bit() << k;
        return value;
    }
    uint32_t unary()
    {
        uint32_t ones = 0;
        while (bit())
            ++ones;
        return ones;
    }
};

TEST(LsbBitReader, FieldsAndUnaryRunsMatchABitByBitReading)
{
    const std::vector<std::vector<size_t>> layouts = {{1}, {3, 1, 2}, {4}, {5, 7, 64}, {100000}};
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        std::mt19937 random(seed);
        std::vector<uint8_t> data(3000);
        for (uint8_t &b : data)
            // Mostly ones in some stretches, so that unary runs cross bytes and runs.
            b = seed % 2 ? static_cast<uint8_t>(random()) : static_cast<uint8_t>(random() | random());
        for (const auto &layout : layouts) {
            Reader reader = reader_over(data, layout);
            BitByBit expected{data};
            std::mt19937 steps(seed);
            // Runs on a little way past the end, into the padding.
            while (expected.pos < data.size() * 8 + 100) {
                uint32_t n = steps() % 34;
                if (n == 33) {
                    ASSERT_EQ(reader.unary(), expected.unary()) << "seed " << seed << " at bit " << expected.pos;
                } else {
                    ASSERT_EQ(reader.take(n), expected.take(n)) << "seed " << seed << " at bit " << expected.pos;
                }
            }
        }
    }
}

TEST(LsbBitReader, PaddingPastTheEndIsZeroAndToldApartFromData)
{
    const std::vector<uint8_t> data = {0xFF, 0x0F};  // 12 ones, then 4 zeros
    Reader reader = reader_over(data, {1});
    EXPECT_EQ(reader.take(3), 7u);
    EXPECT_TRUE(reader.data_ahead(13));
    EXPECT_FALSE(reader.data_ahead(14));
    EXPECT_TRUE(reader.ended());
    // The padding counted while testing is not data, nor does it end a field early.
    EXPECT_EQ(reader.take(20), 0x1FFu);
    EXPECT_FALSE(reader.data_ahead(1));
    EXPECT_TRUE(reader.data_ahead(0));
    EXPECT_EQ(reader.take(32), 0u);
    EXPECT_FALSE(reader.data_ahead(1));
    EXPECT_EQ(reader.unary(), 0u);
    // The source is not asked again once it has ended: two runs and the end.
    EXPECT_EQ(reader.source().asked, 3u);

    // A unary run that the data end: it stops at the padding.
    const std::vector<uint8_t> ones = {0xFF, 0xFF};
    Reader all_ones = reader_over(ones, {2});
    EXPECT_EQ(all_ones.take(1), 1u);
    EXPECT_EQ(all_ones.unary(), 15u);
    EXPECT_FALSE(all_ones.data_ahead(1));
}

TEST(LsbBitReader, RestartTakesTheNextRunFromItsFirstBit)
{
    const std::vector<uint8_t> data = {0xA5, 0x5A, 0x3C, 0xC3, 0x81};
    Reader reader = reader_over(data, {2});
    EXPECT_EQ(reader.take(4), 0x5u);
    EXPECT_EQ(reader.unread_bytes(), 1u);
    reader.restart();  // the bits of the first run that were cached are gone
    EXPECT_EQ(reader.cached_bits(), 0u);
    EXPECT_EQ(reader.take(16), 0xC33Cu);
    EXPECT_EQ(reader.take(8), 0x81u);
    EXPECT_EQ(reader.take(8), 0u);
    EXPECT_TRUE(reader.ended());

    // After the end, a rewound source is read again.
    reader.source().at = 0;
    reader.restart();
    EXPECT_FALSE(reader.ended());
    EXPECT_TRUE(reader.data_ahead(32));
    EXPECT_EQ(reader.take(32), 0xC33C5AA5u);
}

}  // namespace
