// The TTA1 stream decoder: reads the seek table and decodes TTA frame by TTA
// frame, checking every frame's CRC, at most 4608 sample frames per call.
// All of its state is the stream's own.
#ifndef PLUGINS_TTA_TTA_DECODER_H
#define PLUGINS_TTA_TTA_DECODER_H

#include <cstdint>

#include "tta_bit_reader.h"
#include "tta_file.h"
#include "tta_filter.h"

namespace zb::tta {

constexpr uint32_t TTA_BLOCK_FRAMES = 4608;

struct tta_channel {
    tta_filter filter;
    tta_rice_state coder;
    int32_t previous;
};

struct tta_decoder_state {
    tta_file_info *stream;
    uint32_t total_frames;
    uint32_t final_frame_samples;
    uint32_t current_frame_samples;  // 0 before the first TTA frame and after a seek
    uint32_t next_frame;
    uint32_t frame_position;  // sample frames decoded in the current TTA frame
    uint32_t sample_limit;
    // total_frames + 1 file offsets relative to audio_offset: where each TTA
    // frame starts, then where the last one ends.
    uint64_t *frame_offsets;
    bool offsets_valid;  // the seek table's CRC matched
    // The rest of the current TTA frame is silence: it is damaged.
    bool frame_damaged;
    // A read failed after the last call had delivered sample frames: the
    // next call reports it.
    bool failed;
    // TTA frames found damaged so far: by their CRC, a value out of range or
    // data that ran out.
    uint32_t damaged_frames;
    tta_channel channels[kMaxChannels];
    TtaBitReader reader;
};

// Binds the decoder to the opened `info` and reads the seek table: 0, or -1
// with `info.error_state` set (the file stays open).
int tta_start_decoder(tta_decoder_state &decoder, tta_file_info &info);

// Decodes up to TTA_BLOCK_FRAMES sample frames into `out` (interleaved,
// num_channels values per sample frame, each a signed value of the stream's
// width): the sample frames written, 0 at the end, -1 when the file cannot be
// read or a damaged frame cannot be skipped.
int32_t tta_decode_samples(tta_decoder_state &decoder, int32_t *out);

// Moves to the first sample of TTA frame `index`: 0, or -1 (nothing moved)
// when the index is past the last frame, the seek table is damaged or the
// file cannot be positioned.
int tta_seek_frame(tta_decoder_state &decoder, uint64_t index);

// Frees the seek table; harmless twice.
void tta_stop_decoder(tta_decoder_state &decoder);

}  // namespace zb::tta

#endif
