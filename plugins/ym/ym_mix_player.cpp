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
bool YmSong::mix_set_up_block(bool first)
{
    for (uint32_t tried = 0; tried <= mix.block_count; ++tried) {
        if (!first || tried > 0) {
            mix.block += 1;
            if (uint32_t(mix.block) >= mix.block_count) {
                mix.block = 0;
                if (!loop)
                    over = true;
            }
        }
        if (over)
            return false;
        const YmMixBlock &block = mix.blocks[mix.block];
        if (!playable(block))
            continue;
        mix.repeat_left = int32_t(block.repeat_count);
        mix.sample_ptr = mix.samples + block.sample_start;
        mix.sample_end = uint64_t{block.sample_length} * 4096;
        mix.step = mix_step_of(block);
        mix.pos &= 4095;  // the fraction carries into the new block
        return true;
    }
    over = true;  // no block can play
    return false;
}

size_t YmSong::mix_render(int16_t *out, size_t n)
{
    if (mix.block < 0) {
        mix.block = 0;
        mix.pos = 0;
        if (mix.block_count == 0 || !mix_set_up_block(true)) {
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
        const YmMixBlock &block = mix.blocks[mix.block];
        uint64_t index = mix.pos >> 12;
        int32_t s0 = mix.sample_ptr[index] * 256;
        int32_t d = index + 1 < block.sample_length ? mix.sample_ptr[index + 1] * 256 - s0 : 0;
        out[i] = static_cast<int16_t>(s0 + ((int32_t(mix.pos & 4095) * d) >> 12));
        mix.pos += mix.step;
        if (mix.pos >= mix.sample_end) {
            mix.repeat_left -= 1;
            if (mix.repeat_left <= 0) {
                mix_set_up_block(false);
            } else {
                mix.pos &= 4095;
            }
        }
    }
    return n;
}

}  // namespace zb::ym
