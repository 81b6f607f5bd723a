// The stream of a sample container as WAVE and AU play it: the file, its
// whole coded blocks read about a second per decode call into the read
// buffer and decoded into the sample buffer that the block publishes, and
// seeking by whole blocks. The stream owns the file and both buffers.
#ifndef ZB_CONTAINER_CONTAINER_STREAM_H
#define ZB_CONTAINER_CONTAINER_STREAM_H

#include <cstdint>

#include "coding/block_slices.h"
#include "frame/library.h"

namespace zb::container {

// Whether a container's format is one the plug-ins play: one or two
// channels at a rate above 0. When it is not, the reason goes to the debug
// output, where the player finds why the open was refused.
bool plays_layout(uint32_t channels, uint32_t sample_rate);

struct ContainerStream {
    DosFile *file;
    coding::BlockSlices slices;  // the data's blocks, from its first byte
    uint8_t *read_buffer;        // slices.bytes_per_call bytes
    int16_t *samples;            // slices.out_bytes_per_call bytes, published at pcm_buffer
    // The frames the header states, where the file holds fewer (it is cut):
    // the play time counts them, so the stream ends short of it. 0 when the
    // header states no more than is there, or a size that means "unknown".
    uint64_t stated_frames;

    // The play time in ms: of the frames the header states, or of those
    // there are.
    uint32_t play_time_ms(uint32_t sample_rate) const;

    // Allocates both buffers, once `slices` is planned; false when memory is
    // short.
    bool allocate_buffers();

    // Reads the next slice and has `decode(input, blocks, frames, out)` turn
    // its whole blocks into samples at `samples`; returns what `decode`
    // returns, the frames decoded. 0 at the end. A slice cut short keeps its
    // whole blocks and ends the stream after them.
    template <typename Decode>
    int32_t decode(Decode decode)
    {
        uint32_t blocks = slices.next_blocks();
        if (blocks == 0)
            return 0;
        int32_t got = IDOS->Read(file, read_buffer, static_cast<int32_t>(blocks * slices.block_bytes));
        uint32_t frames = slices.take(blocks, got);
        if (frames == 0)
            return 0;
        return decode(read_buffer, blocks, frames, samples);
    }

    // Moves to the block that `seconds` falls in and returns `seconds`, or
    // -2 when the file cannot be positioned (the place is kept). Past the
    // end nothing is positioned: the next decode ends the stream.
    int32_t seek(uint32_t seconds, uint32_t sample_rate);

    // Closes the file and frees both buffers; harmless when done before.
    void close();
};

}  // namespace zb::container

#endif
