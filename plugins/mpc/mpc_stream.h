// One Musepack stream decoded frame by frame through libmpcdec's demuxer into
// 16-bit interleaved samples. Knows nothing of the player's block.
#ifndef PLUGINS_MPC_MPC_STREAM_H
#define PLUGINS_MPC_MPC_STREAM_H

#include <mpc/mpcdec.h>

#include <cstdint>
#include <type_traits>

namespace zb::mpc {

// The library is built with float samples, 1.0 at full scale.
static_assert(std::is_same_v<MPC_SAMPLE_FORMAT, float>);

// The player's sample buffer: four frames' worth of 16-bit stereo.
constexpr uint32_t kBufferBytes = 18432;
constexpr uint32_t kBufferSamples = kBufferBytes / 2;

// The reader, the demuxer and what the stream information said. Plain data,
// so that it lives in the plug-in's cleared per-stream record.
struct MpcStream {
    mpc_reader reader;
    bool reader_open;
    mpc_demux *demux;
    mpc_streaminfo info;
    MPC_SAMPLE_FORMAT samples[MPC_DECODER_BUFFER_LENGTH];  // what the decoder fills
    bool out_of_memory;                                    // the last call failed for want of memory
};

// Opens `path` and reads the stream information. Only stream version 7 is
// played. False when the file does not open, the library rejects it or too
// little memory is left to call it (out_of_memory); whatever was made stays
// in `stream` for close().
bool open(MpcStream &stream, const char *path);

// Decodes the next frame into `out` (kBufferSamples values) and returns its
// samples per channel; 0 at the end or on an error (out_of_memory tells
// one for want of memory).
uint32_t decode_frame(MpcStream &stream, int16_t *out);

bool seek(MpcStream &stream, uint32_t seconds);
void close(MpcStream &stream);

// Length in milliseconds and average bit rate in kbit/s of the stream
// information; 0 without a rate or a length.
uint32_t play_time_ms(const mpc_streaminfo &info);
uint32_t bitrate_kbps(const mpc_streaminfo &info);

}  // namespace zb::mpc

#endif
