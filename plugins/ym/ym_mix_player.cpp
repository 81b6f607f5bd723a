// MIX1 tunes: a chain of blocks, each a stretch of the sample buffer played at
// its own replay frequency a number of times, joined linearly between
// samples. Positions are 20.12 fixed point within the block, in 64 bits.
#include <cstring>

#include "ym_song.h"

namespace zb::ym {
namespace {

uint64_t mix_step_of(const YmMixBlock &block) { return uint64_t{block.replay_frequency} * 4096 / YmSong::kOutputRate; }

// A block that has no samples or never advances is skipped.
bool playable(const YmMixBlock &block) { return block.sample_length > 0 && mix_step_of(block) > 0; }

}  // namespace

// Moves to the next playable block (the first one when `first`), wrapping to
// block 0 after the last, which ends the tune unless it loops. False when
// the tune is over.
bool YmSong::mixSetUpBlock(bool first)
{
    for (uint32_t tried = 0; tried <= mix_block_count; ++tried) {
        if (!first || tried > 0) {
            mix_block += 1;
            if (uint32_t(mix_block) >= mix_block_count) {
                mix_block = 0;
                if (!loop)
                    over = true;
            }
        }
        if (over)
            return false;
        const YmMixBlock &block = mix_blocks[mix_block];
        if (!playable(block))
            continue;
        mix_repeat_left = int32_t(block.repeat_count);
        mix_sample_ptr = mix_samples + block.sample_start;
        mix_sample_end = uint64_t{block.sample_length} * 4096;
        mix_step = mix_step_of(block);
        mix_pos &= 4095;  // the fraction carries into the new block
        return true;
    }
    over = true;  // no block can play
    return false;
}

size_t YmSong::mixRender(int16_t *out, size_t n)
{
    if (mix_block < 0) {
        mix_block = 0;
        mix_pos = 0;
        if (mix_block_count == 0 || !mixSetUpBlock(true)) {
            over = true;
            memset(out, 0, n * sizeof *out);
            return 0;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        if (over) {
            memset(out + i, 0, (n - i) * sizeof *out);
            return i;
        }
        const YmMixBlock &block = mix_blocks[mix_block];
        uint64_t index = mix_pos >> 12;
        int32_t s0 = mix_sample_ptr[index] * 256;
        int32_t d = index + 1 < block.sample_length ? mix_sample_ptr[index + 1] * 256 - s0 : 0;
        out[i] = static_cast<int16_t>(s0 + ((int32_t(mix_pos & 4095) * d) >> 12));
        mix_pos += mix_step;
        if (mix_pos >= mix_sample_end) {
            mix_repeat_left -= 1;
            if (mix_repeat_left <= 0) {
                mixSetUpBlock(false);
            } else {
                mix_pos &= 4095;
            }
        }
    }
    return n;
}

}  // namespace zb::ym
