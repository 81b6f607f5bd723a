/*
 * Cuts a slice into single blocks, passes each to the coding's block decoder and totals the frames
 * decoded.
 */
#include "wav_codec.h"

#include <algorithm>

int wav_decode_blocks(wav_private *record, const wav_fmt *fmt, const uint8_t *input, int16_t **output, uint32_t blocks,
                      int frames)
{
    int remaining = frames;
    const auto per_block = static_cast<int>(record->samples_per_block);
    for (uint32_t block = 0; block < blocks && remaining > 0; ++block) {
        int wanted = std::min(remaining, per_block);
        int decoded = record->block_decode(record, fmt, input, output, 1, wanted);
        // Frames from a bad block still count: 300 wanted, 128 done and 40 decoded return 168.
        if (decoded != wanted)
            return frames - remaining + decoded;
        input += fmt->block_align;
        remaining -= wanted;
    }
    return frames - remaining;
}
