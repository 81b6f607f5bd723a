// A sample container's stream of whole coded blocks, read about one second
// per decode call and sought by whole blocks: the sizes of its slices and
// where the next one starts. The WAVE and AU plug-ins share it and do the
// reading themselves.
#ifndef ZB_CODING_BLOCK_SLICES_H
#define ZB_CODING_BLOCK_SLICES_H

#include <cstdint>

namespace zb::coding {

// The most bytes read, or written as 16-bit samples, per call.
constexpr uint64_t kMaxSliceBytes = 4u << 20;

struct BlockSlices {
    uint64_t total_frames;
    uint64_t total_blocks;        // total_frames / samples_per_block, rounded up
    uint64_t current_block;       // next block to decode, never beyond total_blocks
    uint64_t data_start;          // file position of the first block
    uint32_t samples_per_block;   // frames per block
    uint32_t block_bytes;         // coded bytes per block
    uint32_t blocks_per_call;     // blocks in a full slice
    uint32_t samples_per_call;    // frames in a full slice
    uint32_t bytes_per_call;      // coded bytes of a full slice
    uint32_t out_bytes_per_call;  // decoded bytes of a full slice

    // Sizes a stream of `frames` frames of `channels` channels at
    // `sample_rate`, from its first block: slices of about one second,
    // rounded to the nearest block, at least one block, and within
    // kMaxSliceBytes whenever one block is. The last four arguments are at
    // least 1.
    void plan(uint64_t frames, uint32_t frames_per_block, uint32_t bytes_per_block, uint32_t sample_rate,
              uint32_t channels);

    // Blocks that the next slice reads; 0 at the end.
    uint32_t next_blocks() const;

    // Takes the slice of `blocks` blocks (from next_blocks) of which `got`
    // bytes arrived, and returns the frames to decode from it. A slice cut
    // short keeps only its whole blocks (`blocks` is set to their count)
    // and ends the stream after them.
    uint32_t take(uint32_t &blocks, int64_t got);

    // The block that `seconds` falls in, so that playing from its start
    // never skips the second asked; total_blocks when that is past the end.
    uint64_t block_at(uint32_t seconds, uint32_t sample_rate) const;

    uint64_t position_of(uint64_t block) const { return data_start + uint64_t{block_bytes} * block; }
};

}  // namespace zb::coding

#endif
