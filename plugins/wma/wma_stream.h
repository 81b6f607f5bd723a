// One WMA version 1 or 2 stream of an ASF file, read packet by packet by
// FFmpeg's ASF demuxer and decoded into 16-bit interleaved samples. Knows
// nothing of the player's block.
#ifndef PLUGINS_WMA_WMA_STREAM_H
#define PLUGINS_WMA_WMA_STREAM_H

#include <cstdint>

#include "ffmpeg_library.h"

namespace zb::wma {

// The player's sample buffer.
constexpr uint32_t kBufferBytes = 524288;
// The most channels a stream may have; the WMA decoders give at most two.
constexpr int kMaxChannels = 8;

// The file, the decoder of its audio stream and a decoded frame that did not
// fit the last call's buffer. Plain data, so that it lives in the plug-in's
// cleared per-stream record.
struct WmaStream {
    const FfmpegCalls *av;  // null until open found FFmpeg
    AVFormatContext *format;
    AVCodecContext *codec;
    int stream_index;
    uint32_t channels;
    AVPacket *packet;
    AVFrame *frame;
    uint32_t frame_offset;  // frames of `frame` already delivered
    bool frame_pending;     // `frame` holds samples still to deliver
    bool draining;          // the file has ended: the decoder gives out what it holds
    bool out_of_memory;     // FFmpeg ran out of memory: the stream goes no further
};

// Opens `path` as ASF and the decoder of its first audio stream, which must
// be WMA version 1 or 2 with channels and a rate, through FFmpeg's calls
// `av` (ffmpeg_library.h). False otherwise; whatever was made stays in
// `stream` for close(). A stream of another codec puts its name in
// `*other_codec` (else null there), when given. An open that FFmpeg ran out
// of memory for sets `out_of_memory`.
bool open(WmaStream &stream, const FfmpegCalls &av, const char *path, const char **other_codec = nullptr);

// Decodes the next packet of the stream that gives samples into `out`
// (`capacity` frames) and returns the frames written; 0 at the end of the
// file or on a read error, and from the call where FFmpeg ran out of memory
// on, with `out_of_memory` set: that is no end of the file. A packet that
// gives more than fits keeps the rest for the next call.
uint32_t decode_packet(WmaStream &stream, int16_t *out, uint32_t capacity);

// Moves to `seconds` from the start; false (and the stream where it was)
// when the demuxer refuses.
bool seek(WmaStream &stream, uint32_t seconds);

void close(WmaStream &stream);

// The file's text of `key`, or null.
const char *text(const WmaStream &stream, const char *key);
// Length in milliseconds from the container's duration; 0 when it is not
// known.
uint32_t play_time_ms(const WmaStream &stream);
uint32_t bitrate_kbps(const WmaStream &stream);

// Delivers planar float frames of `frame` (at most kMaxChannels) from
// `offset` on into `out` as interleaved 16-bit samples, lrintf(s x 32768)
// held to the 16-bit range, at most `capacity` frames; advances `offset`
// and returns the frames written.
uint32_t take_frames(const AVFrame &frame, uint32_t channels, uint32_t &offset, int16_t *out, uint32_t capacity);

}  // namespace zb::wma

#endif
