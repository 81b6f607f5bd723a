#include "wma_stream.h"

#include <new>
#include <string>

#include "coding/frame_conversion.h"

namespace zb::wma {

namespace {

// The frame's data as planar float, or false: the WMA decoders give no
// other layout.
bool is_planar_float(const AVFrame &frame, uint32_t channels)
{
    return frame.format == AV_SAMPLE_FMT_FLTP && static_cast<uint32_t>(frame.ch_layout.nb_channels) == channels;
}

uint32_t held_to_u32(int64_t value)
{
    if (value <= 0)
        return 0;
    return value >= UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
}

// FFmpeg's `result`, with a want of memory kept in the stream: the one
// failure that says nothing of the file.
int noted(WmaStream &stream, int result)
{
    if (result == AVERROR(ENOMEM))
        stream.out_of_memory = true;
    return result;
}

// Hands the next packet of the chosen stream to the decoder, or at the end
// of the file the flush that lets it give out what it holds. False when
// there is nothing left to hand over, or no memory to read or decode it.
bool feed_decoder(WmaStream &stream)
{
    if (stream.draining)
        return false;
    // Packets of other streams (a video stream in front of the audio) are
    // skipped; the file's length bounds the loop.
    while (noted(stream, stream.av->av_read_frame(stream.format, stream.packet)) >= 0) {
        bool ours = stream.packet->stream_index == stream.stream_index && stream.packet->size > 0;
        // A packet the decoder refuses is dropped: the next one is read.
        int sent = ours ? noted(stream, stream.av->avcodec_send_packet(stream.codec, stream.packet)) : -1;
        stream.av->av_packet_unref(stream.packet);
        if (sent >= 0)
            return true;
        if (stream.out_of_memory)
            return false;
    }
    if (stream.out_of_memory)
        return false;
    stream.draining = true;
    return noted(stream, stream.av->avcodec_send_packet(stream.codec, nullptr)) >= 0;
}

// What the message of a refused file calls an ASF audio codec other than
// WMA 1 and 2.
const char *codec_name(AVCodecID id)
{
    switch (id) {
    case AV_CODEC_ID_WMAPRO:
        return "WMA Pro";
    case AV_CODEC_ID_WMALOSSLESS:
        return "WMA Lossless";
    case AV_CODEC_ID_WMAVOICE:
        return "WMA Voice";
    default:
        return "a codec other than WMA";
    }
}

}  // namespace

bool open(WmaStream &stream, const FfmpegCalls &av, const char *path, const char **other_codec)
{
    if (other_codec)
        *other_codec = nullptr;
    stream.av = &av;
    // WMA lives in ASF files alone: no other container is probed, so a
    // file of another format is refused here.
    // The file protocol by name: FFmpeg reads a name that begins with
    // letters and a ':' ("Art: song.wma", "http: x.wma") as a protocol.
    const AVInputFormat *asf = stream.av->av_find_input_format("asf");
    std::string file;
    try {
        file = std::string("file:") + path;
    } catch (const std::bad_alloc &) {
        stream.out_of_memory = true;
        return false;
    }
    if (!asf || noted(stream, stream.av->avformat_open_input(&stream.format, file.c_str(), asf, nullptr)) < 0)
        return false;
    stream.stream_index = -1;
    for (unsigned i = 0; i < stream.format->nb_streams; ++i) {
        if (stream.format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            stream.stream_index = static_cast<int>(i);
            break;
        }
    }
    if (stream.stream_index < 0)
        return false;
    // The stream information is looked for as the file's reader always did;
    // its result does not decide anything, unless it lacked memory.
    if (noted(stream, stream.av->avformat_find_stream_info(stream.format, nullptr)) == AVERROR(ENOMEM))
        return false;
    const AVCodecParameters *parameters = stream.format->streams[stream.stream_index]->codecpar;
    if (parameters->codec_id != AV_CODEC_ID_WMAV1 && parameters->codec_id != AV_CODEC_ID_WMAV2) {
        if (other_codec)
            *other_codec = codec_name(parameters->codec_id);
        return false;
    }
    if (parameters->ch_layout.nb_channels <= 0 || parameters->ch_layout.nb_channels > kMaxChannels ||
        parameters->sample_rate <= 0)
        return false;
    const AVCodec *decoder = stream.av->avcodec_find_decoder(parameters->codec_id);
    if (!decoder)
        return false;
    // The context, the packet and the frame fail only for want of memory.
    stream.codec = stream.av->avcodec_alloc_context3(decoder);
    stream.out_of_memory = !stream.codec;
    if (!stream.codec || noted(stream, stream.av->avcodec_parameters_to_context(stream.codec, parameters)) < 0 ||
        noted(stream, stream.av->avcodec_open2(stream.codec, decoder, nullptr)) < 0)
        return false;
    stream.channels = static_cast<uint32_t>(parameters->ch_layout.nb_channels);
    stream.packet = stream.av->av_packet_alloc();
    stream.frame = stream.av->av_frame_alloc();
    stream.out_of_memory = !stream.packet || !stream.frame;
    return !stream.out_of_memory;
}

uint32_t decode_packet(WmaStream &stream, int16_t *out, uint32_t capacity)
{
    if (!stream.codec || stream.out_of_memory)
        return 0;
    uint32_t written = 0;
    for (;;) {
        if (stream.frame_pending) {
            if (!is_planar_float(*stream.frame, stream.channels))
                return 0;
            written += take_frames(*stream.frame, stream.channels, stream.frame_offset, out + written * stream.channels,
                                   capacity - written);
            if (stream.frame_offset < static_cast<uint32_t>(stream.frame->nb_samples))
                return written;  // the buffer is full
            stream.frame_pending = false;
        }
        int received = noted(stream, stream.av->avcodec_receive_frame(stream.codec, stream.frame));
        if (received >= 0) {
            stream.frame_pending = true;
            stream.frame_offset = 0;
            continue;
        }
        // The packet is decoded whole, or a decoding error ended it: its
        // frames are this call's. A packet that gave nothing is not the end;
        // the next one is read. Memory that ran out ends the call with what
        // it has, and the stream with the next.
        if (written > 0 || stream.out_of_memory || received == AVERROR_EOF ||
            (received != AVERROR(EAGAIN) && stream.draining) || !feed_decoder(stream))
            return written;
    }
}

bool seek(WmaStream &stream, uint32_t seconds)
{
    if (!stream.format)
        return false;
    const AVStream *audio = stream.format->streams[stream.stream_index];
    int64_t target = stream.av->av_rescale_q(int64_t{seconds} * 1000, AVRational{1, 1000}, audio->time_base);
    if (stream.av->av_seek_frame(stream.format, stream.stream_index, target, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    stream.av->avcodec_flush_buffers(stream.codec);
    stream.frame_pending = false;
    stream.draining = false;
    return true;
}

void close(WmaStream &stream)
{
    if (!stream.av)
        return;  // nothing was made
    stream.av->av_frame_free(&stream.frame);
    stream.av->av_packet_free(&stream.packet);
    stream.av->avcodec_free_context(&stream.codec);
    stream.av->avformat_close_input(&stream.format);
}

const char *text(const WmaStream &stream, const char *key)
{
    const AVDictionaryEntry *entry = stream.av->av_dict_get(stream.format->metadata, key, nullptr, 0);
    return entry ? entry->value : nullptr;
}

uint32_t play_time_ms(const WmaStream &stream)
{
    if (stream.format->duration == AV_NOPTS_VALUE)
        return 0;
    return held_to_u32(stream.format->duration / 1000);
}

uint32_t bitrate_kbps(const WmaStream &stream)
{
    return held_to_u32(stream.format->streams[stream.stream_index]->codecpar->bit_rate / 1000);
}

uint32_t take_frames(const AVFrame &frame, uint32_t channels, uint32_t &offset, int16_t *out, uint32_t capacity)
{
    uint32_t available = static_cast<uint32_t>(frame.nb_samples) - offset;
    uint32_t count = available < capacity ? available : capacity;
    const float *planes[kMaxChannels];
    for (uint32_t c = 0; c < channels; ++c)
        planes[c] = reinterpret_cast<const float *>(frame.extended_data[c]);
    coding::planar_float_to_16bit(planes, channels, offset, count, out);
    offset += count;
    return count;
}

}  // namespace zb::wma
