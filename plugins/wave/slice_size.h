// How much a sample container reads per decode call: about one second of
// sound, in whole blocks, within a cap so that no rate or block size in a
// file makes a giant buffer.
#ifndef PLUGINS_WAVE_SLICE_SIZE_H
#define PLUGINS_WAVE_SLICE_SIZE_H

#include <algorithm>
#include <cstdint>

namespace zb::coding {

// The most bytes read, or written as 16-bit samples, per call.
constexpr uint64_t kMaxSliceBytes = 4u << 20;

// Blocks per call for `sample_rate` frames per second in blocks of
// `samples_per_block` frames (`block_bytes` coded, `out_bytes` decoded),
// rounded to the nearest block: at least 1, and within kMaxSliceBytes
// whenever one block is. All three sizes are at least 1.
inline uint32_t blocks_per_slice(uint32_t sample_rate, uint32_t samples_per_block, uint64_t block_bytes,
                                 uint64_t out_bytes)
{
    uint64_t blocks = (uint64_t{sample_rate} + samples_per_block / 2) / samples_per_block;
    blocks = std::min({blocks, kMaxSliceBytes / block_bytes, kMaxSliceBytes / out_bytes});
    return static_cast<uint32_t>(std::max<uint64_t>(blocks, 1));
}

}  // namespace zb::coding

#endif
