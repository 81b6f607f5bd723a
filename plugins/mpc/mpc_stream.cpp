#include "mpc_stream.h"

#include <mutex>
#include <shared_mutex>

#include "coding/frame_conversion.h"
#include "headroom/headroom.h"
#include "locks/library_lock.h"

namespace zb::mpc {

namespace {

// A frame may deliver no samples (the decoder's delay at the start): the
// call reads on, up to this many frames, before it takes the stream as
// ended.
constexpr int kMaxEmptyFrames = 64;

// libmpcdec does not check every allocation of its own, and writes into what
// it did not get: the calls that may allocate are made only while this much
// room is left. Measured: the demuxer and decoder state, with its buffers,
// stays under 256 KiB, the decode's stack under 16 KiB.
constexpr size_t kCallBytes = size_t{1} << 20;

bool room_for_a_call(MpcStream &stream)
{
    stream.out_of_memory = !headroom::available(kCallBytes);
    return !stream.out_of_memory;
}

// libmpcdec builds the decoder's tables, which every stream's frames read,
// anew in each mpc_demux_init: a stream is set up while no other decodes
// or seeks.
zb::locks::LibraryLock g_library;

uint32_t held_to_u32(double value)
{
    if (!(value > 0))  // also NaN
        return 0;
    return value >= UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
}

}  // namespace

bool open(MpcStream &stream, const char *path)
{
    if (mpc_reader_init_stdio(&stream.reader, path) != MPC_STATUS_OK)
        return false;
    stream.reader_open = true;
    if (!room_for_a_call(stream))
        return false;
    {
        std::unique_lock setting_up(g_library);
        stream.demux = mpc_demux_init(&stream.reader);
    }
    if (!stream.demux)
        return false;
    mpc_demux_get_info(stream.demux, &stream.info);
    return stream.info.stream_version == 7 && stream.info.channels != 0;
}

uint32_t decode_frame(MpcStream &stream, int16_t *out)
{
    if (!stream.demux)
        return 0;
    std::shared_lock decoding(g_library);
    for (int frame_count = 0; frame_count < kMaxEmptyFrames; ++frame_count) {
        mpc_frame_info frame{};
        frame.buffer = stream.samples;
        if (!room_for_a_call(stream) || mpc_demux_decode(stream.demux, &frame) != MPC_STATUS_OK || frame.bits == -1)
            return 0;
        uint64_t values = uint64_t{frame.samples} * stream.info.channels;
        if (values > MPC_DECODER_BUFFER_LENGTH || values > kBufferSamples)
            return 0;
        if (values == 0)
            continue;
        // floor(s x 32768) held to the 16-bit range: the arithmetic shift by
        // 14 and clamp of the fixed-point scale.
        coding::float_floor_to_16bit(stream.samples, values, out);
        return frame.samples;
    }
    return 0;
}

bool seek(MpcStream &stream, uint32_t seconds)
{
    std::shared_lock decoding(g_library);
    return stream.demux && room_for_a_call(stream) && mpc_demux_seek_second(stream.demux, seconds) == MPC_STATUS_OK;
}

void close(MpcStream &stream)
{
    if (stream.demux)
        mpc_demux_exit(stream.demux);
    if (stream.reader_open)
        mpc_reader_exit_stdio(&stream.reader);
    stream.demux = nullptr;
    stream.reader_open = false;
}

uint32_t play_time_ms(const mpc_streaminfo &info)
{
    if (info.sample_freq == 0)
        return 0;
    return held_to_u32(mpc_streaminfo_get_length(const_cast<mpc_streaminfo *>(&info)) * 1000);
}

uint32_t bitrate_kbps(const mpc_streaminfo &info)
{
    if (info.sample_freq == 0)
        return 0;
    return held_to_u32(info.average_bitrate / 1000);
}

}  // namespace zb::mpc
