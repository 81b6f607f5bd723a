// One FLAC stream decoded frame by frame through libFLAC's stream decoder
// into 16-bit interleaved samples. Knows nothing of the player's block.
#ifndef PLUGINS_FLAC_FLAC_STREAM_H
#define PLUGINS_FLAC_FLAC_STREAM_H

#include <FLAC/format.h>
#include <FLAC/stream_decoder.h>

#include <cstdint>

namespace zb::flac {

// The decoder and what its stream information said. Plain data, so that it
// lives in the plug-in's cleared per-stream record.
struct FlacStream {
    FLAC__StreamDecoder *decoder;
    uint64_t total_samples;  // per channel; 0 when the stream does not say
    uint32_t channels;
    uint32_t sample_rate;
    uint32_t max_block_size;  // per channel, as the stream information says
    uint32_t play_time_ms;
    uint32_t bitrate_kbps;
    uint64_t file_size;
    int16_t *buffer;          // the player's sample buffer
    uint32_t buffer_samples;  // 16-bit values it holds
    uint32_t bytes_written;   // by the last frame
    bool seek_frame_pending;  // a seek decoded the frame at its target
    bool ended;               // the decoder is finished: every decode answers 0
    // Set when the decoder finished on a stream whose decoded audio does not
    // match the MD5 of its stream information (not checked after a seek).
    bool md5_mismatch;
    bool frame_refused;  // the write callback ended the stream (a frame it cannot hold)
    // Set when the open failed because libFLAC could not have the memory it
    // asked for, not because of the stream.
    bool out_of_memory;
    // Set when a decode stopped for a reason that is not the stream's: no
    // memory, or a file read that failed.
    bool gave_up;
};

// Opens `path` and reads its metadata. False when the decoder cannot be made
// or rejects the stream; whatever was made stays in `stream` for close().
bool open(FlacStream &stream, const char *path);

// Bytes of sample buffer the largest frame of the stream information takes.
inline uint32_t buffer_bytes(const FlacStream &stream) { return stream.max_block_size * stream.channels * 2; }

// Decodes the next frame into the buffer and returns its block size; 0 at
// the end of the stream or on an error (`gave_up` tells a failure that is not
// the stream's), after which the decoder is finished.
// A frame larger than the buffer ends the stream.
uint32_t decode_frame(FlacStream &stream);

// Moves to `seconds` from the start. False (and the stream where it was)
// past the end of a stream that states its length, or when the decoder
// refuses.
bool seek(FlacStream &stream, uint32_t seconds);

// Deletes the decoder, which finishes it first.
void close(FlacStream &stream);

// Length in milliseconds, rounded; 0 without a rate, held at UINT32_MAX.
uint32_t play_time_ms(uint64_t total_samples, uint32_t sample_rate);
// Average bit rate in kbit/s over the whole file; 0 without a length or rate.
uint32_t bitrate_kbps(uint64_t file_size, uint64_t total_samples, uint32_t sample_rate);
}  // namespace zb::flac

#endif
