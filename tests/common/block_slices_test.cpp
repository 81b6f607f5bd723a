// The block slices of the sample containers: slice sizes, a stream read to
// its end, a slice cut short, and the block a time falls in.
#include <gtest/gtest.h>

#include "coding/block_slices.h"

namespace {

using zb::coding::BlockSlices;
using zb::coding::kMaxSliceBytes;

// 100000 frames of mono IMA ADPCM at 22050 Hz: 505 frames in 256 bytes.
BlockSlices ima_stream()
{
    BlockSlices s{};
    s.data_start = 60;
    s.plan(100000, 505, 256, 22050, 1);
    return s;
}

TEST(BlockSlices, PlansSlicesOfAboutOneSecond)
{
    BlockSlices s = ima_stream();
    EXPECT_EQ(s.total_blocks, 199u);    // the last block holds 10 frames
    EXPECT_EQ(s.blocks_per_call, 44u);  // 22050 / 505 = 43.66..., rounded
    EXPECT_EQ(s.samples_per_call, 44u * 505);
    EXPECT_EQ(s.bytes_per_call, 44u * 256);
    EXPECT_EQ(s.out_bytes_per_call, 44u * 505 * 2);

    struct Case {
        uint32_t frames_per_block, bytes_per_block, rate, channels, blocks;
    };
    const Case cases[] = {
        {505, 256, 8000, 1, 16},                  // 15.84 rounds up
        {505, 256, 100, 1, 1},                    // less than a block a second: one block
        {1, 4, 2000000, 2, kMaxSliceBytes / 4},   // capped by the bytes read and written
        {1, 1, 2000000, 8, kMaxSliceBytes / 16},  // capped by the samples written
        {1000, 8u << 20, 44100, 1, 1},            // one block above the cap: still one
    };
    for (const Case &c : cases) {
        BlockSlices plan{};
        plan.plan(1000000, c.frames_per_block, c.bytes_per_block, c.rate, c.channels);
        EXPECT_EQ(plan.blocks_per_call, c.blocks) << c.frames_per_block << " " << c.bytes_per_block << " " << c.rate;
    }
}

TEST(BlockSlices, ReadsToTheEndAndStopsThere)
{
    BlockSlices s = ima_stream();
    uint64_t frames = 0;
    int calls = 0;
    for (uint32_t blocks; (blocks = s.next_blocks()) != 0; ++calls) {
        uint32_t taken = s.take(blocks, int64_t{blocks} * 256);
        EXPECT_EQ(taken, calls < 4 ? 44u * 505 : 100000u - 4 * 44 * 505) << calls;
        frames += taken;
    }
    EXPECT_EQ(calls, 5);
    EXPECT_EQ(frames, 100000u);
    EXPECT_EQ(s.current_block, s.total_blocks);
}

TEST(BlockSlices, ASliceCutShortKeepsItsWholeBlocksAndEndsTheStream)
{
    const struct {
        int64_t got;
        uint32_t blocks;
    } cases[] = {{256 * 10 + 100, 10}, {255, 0}, {0, 0}, {-1, 0}};
    for (const auto &c : cases) {
        BlockSlices s = ima_stream();
        uint32_t blocks = s.next_blocks();
        EXPECT_EQ(s.take(blocks, c.got), c.blocks * 505) << c.got;
        EXPECT_EQ(blocks, c.blocks) << c.got;
        EXPECT_EQ(s.next_blocks(), 0u) << c.got;
    }
}

// Fault: the block nearest the time was taken, up to half a block after
// it, so the start of the second asked was skipped, and a time in the last
// half of the last block was past the end.
TEST(BlockSlices, TheBlockATimeFallsIn)
{
    BlockSlices s = ima_stream();
    EXPECT_EQ(s.block_at(0, 22050), 0u);
    EXPECT_EQ(s.block_at(2, 22050), 87u);   // 44100 / 505 = 87.33...
    EXPECT_EQ(s.block_at(4, 22050), 174u);  // 174.65...: the block that holds it
    EXPECT_EQ(s.block_at(5, 22050), s.total_blocks) << "past the end";
    EXPECT_EQ(s.position_of(3), 60u + 3 * 256);

    // 30.002 s: the 30th second starts in the last block, 44 frames before
    // the end.
    BlockSlices last{};
    last.plan(22050 * 30 + 44, 505, 256, 22050, 1);
    EXPECT_EQ(last.block_at(30, 22050), last.total_blocks - 1);
}

}  // namespace
