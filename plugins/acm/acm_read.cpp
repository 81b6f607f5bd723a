/*
 * Delivers decoded blocks as whole frames and moves the play position. Both jobs go through
 * acm_read_pcm: a seek reads with no output buffer, and a backward seek first puts the stream back
 * to its state just after the header. Between calls the pending values hold less than one frame.
 */
#include "acm_read.h"

#include <algorithm>
#include <cstring>

namespace zb::acm {
namespace {

constexpr uint32_t kSeekStepValues = 2048;

// A value becomes a sample by the level's shift; its low 16 bits are
// written, without saturation (0x10000 at level 0 is 0).
inline int16_t sample(int32_t value, uint32_t level) { return static_cast<int16_t>(value >> level); }

}  // namespace

int32_t acm_read_pcm(acm_stream *s, int16_t *out, uint32_t max_values)
{
    const uint32_t channels = s->num_channels;
    const uint32_t wanted = max_values - max_values % channels;
    // Blocks holding less than a frame go to the pending values until a
    // whole frame is there.
    for (;;) {
        if (s->values_out >= s->value_count)
            return 0;
        if (!s->block_ready) {
            int32_t r = acm_decode_block(s);
            if (r == ACM_ERR_END)
                return 0;
            if (r < 0)
                return r;
        }
        // The last block can hold more values than the stream has left; the surplus is not
        // delivered.
        uint64_t left_in_stream = s->value_count - s->values_out;
        auto from_block = static_cast<uint32_t>(std::min<uint64_t>(s->block_values - s->block_out, left_in_stream));
        uint64_t available = uint64_t{s->pending_count} + from_block;
        // With 3 channels, blocks of 2048 values and enough room, the first block gives 2046
        // values and leaves 2 pending; the next makes 2 + 2048 = 2050 available, so 2049 go out
        // and 1 waits.
        auto whole = static_cast<uint32_t>(std::min<uint64_t>(available - available % channels, wanted));
        if (out) {
            for (uint32_t i = 0; i < whole; ++i) {
                int32_t value = i < s->pending_count ? s->pending[i] : s->block[s->block_out + i - s->pending_count];
                out[i] = sample(value, s->transform_level);
            }
        }
        // Pending values were counted in values_out when they left their block, so only values
        // taken from the block now are added.
        uint32_t taken = whole - std::min(whole, s->pending_count);
        s->pending_count -= std::min(whole, s->pending_count);
        s->block_out += taken;
        s->values_out += taken;
        // Holds only when every whole frame has gone out, so the rest is shorter than a frame and
        // fits pending, which has one slot per channel.
        if (whole == available - available % channels && available % channels) {
            // The block's last values begin a frame: they wait for the next block.
            uint32_t rest = from_block - taken;
            memcpy(s->pending + s->pending_count, s->block + s->block_out, rest * sizeof(int32_t));
            s->pending_count += rest;
            s->block_out += rest;
            s->values_out += rest;
        }
        if (s->block_out == s->block_values)
            s->block_ready = false;
        if (whole > 0 || wanted == 0)
            return static_cast<int32_t>(whole);
    }
}

int64_t acm_seek_frame(acm_stream *s, uint64_t frame)
{
    const uint32_t channels = s->num_channels;
    if (frame < acm_frame_position(s)) {
        if (!s->io.seek || s->io.seek(s->source, kHeaderBytes, -1) < 0)
            return -1;
        // Bits buffered at the old position, or a carry left from it, would spoil the first blocks
        // decoded after the restart.
        s->bits.restart();
        s->bits.source().failed = false;
        s->values_out = s->block_out = s->pending_count = 0;
        s->block_ready = false;
        memset(s->carry, 0, s->carry_len * sizeof(uint32_t));
    }
    // Above 2048 channels the division gives 0, and a step of no frames would end the seek at
    // once.
    const uint32_t step_frames = std::max(1u, kSeekStepValues / channels);
    // A read can stop early at a block's end, so each step is worked out from the position
    // reached. Past the last frame the read returns 0 and the seek ends there.
    while (acm_frame_position(s) < frame) {
        auto step = static_cast<uint32_t>(std::min<uint64_t>(step_frames, frame - acm_frame_position(s)));
        if (acm_read_pcm(s, nullptr, step * channels) <= 0)
            break;
    }
    return static_cast<int64_t>(acm_frame_position(s));
}

}  // namespace zb::acm
