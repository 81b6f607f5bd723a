/*
 * Cuts a stream of coded blocks into slices of about one second. After plan fixes the sizes, each
 * round gets a count from next_blocks and hands the bytes read to take, which moves current_block
 * on. The caller sets data_start, which plan leaves alone.
 */
#include "coding/block_slices.h"

#include <algorithm>

namespace zb::coding {

void BlockSlices::plan(uint64_t frames, uint32_t frames_per_block, uint32_t bytes_per_block, uint32_t sample_rate,
                       uint32_t channels)
{
    total_frames = frames;
    samples_per_block = frames_per_block;
    block_bytes = bytes_per_block;
    // 1000 frames in blocks of 256 make 4 blocks, the last holding 232.
    total_blocks = (total_frames + samples_per_block - 1) / samples_per_block;
    current_block = 0;
    uint64_t out_bytes_per_block = uint64_t{samples_per_block} * 2 * channels;
    uint64_t blocks = (uint64_t{sample_rate} + samples_per_block / 2) / samples_per_block;
    blocks = std::min({blocks, kMaxSliceBytes / block_bytes, kMaxSliceBytes / out_bytes_per_block});
    // A block larger than the limit divides to 0 above, and a slice of no blocks would never
    // advance.
    blocks_per_call = static_cast<uint32_t>(std::max<uint64_t>(blocks, 1));
    samples_per_call = samples_per_block * blocks_per_call;
    bytes_per_call = block_bytes * blocks_per_call;
    out_bytes_per_call = static_cast<uint32_t>(out_bytes_per_block * blocks_per_call);
}

uint32_t BlockSlices::next_blocks() const
{
    return static_cast<uint32_t>(std::min<uint64_t>(total_blocks - current_block, blocks_per_call));
}

uint32_t BlockSlices::take(uint32_t &blocks, int64_t got)
{
    // Taken before current_block moves, since it counts from this slice's start.
    uint64_t frames_left = total_frames - uint64_t{samples_per_block} * current_block;
    if (got < int64_t{blocks} * block_bytes) {
        blocks = got > 0 ? static_cast<uint32_t>(got / block_bytes) : 0;
        // Makes next_blocks return 0 from here on.
        current_block = total_blocks;
    } else {
        current_block += blocks;
    }
    // Within a full slice, and within the frames left in the last one.
    return static_cast<uint32_t>(std::min<uint64_t>(frames_left, uint64_t{blocks} * samples_per_block));
}

uint64_t BlockSlices::block_at(uint32_t seconds, uint32_t sample_rate) const
{
    uint64_t block = uint64_t{seconds} * sample_rate / samples_per_block;
    return std::min(block, total_blocks);
}

}  // namespace zb::coding
