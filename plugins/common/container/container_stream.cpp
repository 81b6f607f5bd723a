/*
 * Vets a container's layout and looks after an open stream's buffers, play time, position and
 * teardown, all sized and placed by the block plan in slices, which has to be ready first.
 */
#include "container/container_stream.h"

#include <algorithm>

#include "frame/plugin.h"

namespace zb::container {

bool plays_layout(uint32_t channels, uint32_t sample_rate)
{
    if (channels < 1 || channels > 2) {
        IExec->DebugPrintF("%u channels, where it plays one or two\n", channels);
        return false;
    }
    if (sample_rate == 0) {
        IExec->DebugPrintF("a sample rate of 0\n");
        return false;
    }
    return true;
}

bool ContainerStream::allocate_buffers()
{
    // If just one allocation succeeds, it stays in its field for close() to free.
    read_buffer = static_cast<uint8_t *>(IExec->AllocVec(slices.bytes_per_call, MEMF_PRIVATE));
    samples = static_cast<int16_t *>(IExec->AllocVec(slices.out_bytes_per_call, MEMF_PRIVATE));
    return read_buffer && samples;
}

uint32_t ContainerStream::play_time_ms(uint32_t sample_rate) const
{
    return zb::play_time_ms(std::max(slices.total_frames, stated_frames), sample_rate);
}

int32_t ContainerStream::seek(uint32_t seconds, uint32_t sample_rate)
{
    uint64_t target = slices.block_at(seconds, sample_rate);
    if (target < slices.total_blocks &&
        !IDOS->ChangeFilePosition(file, static_cast<int64_t>(slices.position_of(target)), OFFSET_BEGINNING))
        return -2;
    // Set only after the file has moved, so a failed seek leaves block and file position in step.
    slices.current_block = target;
    return static_cast<int32_t>(seconds);
}

void ContainerStream::close()
{
    if (file)
        IDOS->Close(file);
    IExec->FreeVec(read_buffer);
    IExec->FreeVec(samples);
    // Cleared so that a second call skips Close and hands FreeVec nulls, which it ignores.
    file = nullptr;
    read_buffer = nullptr;
    samples = nullptr;
}

}  // namespace zb::container
