// ZB_TTA: True Audio files, opened by path, decoded a block of at most 4608
// sample frames per call into 16-bit samples of every channel, and sought by
// TTA frame.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "frame/library.h"
#include "frame/plugin.h"
#include "frame/stream.h"
#include "id3v2/tag_length.h"
#include "tta_decoder.h"
#include "tta_file.h"

namespace {

using namespace zb::tta;

constexpr uint32_t kMinHostVersion = 8200;

audio_player g_descriptor = zb::make_descriptor({
    .name = "TTA",
    .description = "TTA",
    .extensions = ".tta",
    .pattern = nullptr,
    .flags = PLAYER_OPENS_PATH | PLAYER_CAN_SEEK | PLAYER_FLAG_0x8,
    .plugin_version = 10400,
});

// Everything of one stream, at plugin_data.
struct TtaStream {
    tta_file_info info;
    tta_decoder_state decoder;
    int32_t values[TTA_BLOCK_FRAMES * kMaxChannels];  // one decoded block, before it becomes 16-bit
    int16_t *samples;                                 // published at pcm_buffer
};

constexpr uint32_t kBufferBytes = TTA_BLOCK_FRAMES * kMaxChannels * sizeof(int16_t);

// Whether "TTA1" starts the file, or follows an ID3v2 tag that fits in the
// header.
bool starts_with_signature(const uint8_t *header, uint32_t header_len)
{
    uint64_t at = zb::id3v2::tag_length(header, header_len);
    return at + 4 <= header_len && memcmp(header + at, "TTA1", 4) == 0;
}

// Any path holding the capital letters "TTA", or a file that starts as a
// True Audio file does.
uint32_t ZBPlug_TestPlayer(ZBPlugIFace *, const char *path, const uint8_t *header, uint32_t header_len, uint32_t)
{
    if (!header)
        return 0;
    bool named = path && strstr(path, "TTA");
    return named || starts_with_signature(header, header_len) ? 1 : 0;
}

uint32_t ZBPlug_InitPlayer(ZBPlugIFace *self, Zumbra *block, uint32_t)
{
    TtaStream *stream = zb::new_stream<TtaStream>(block);
    if (stream)
        stream->samples = static_cast<int16_t *>(IExec->AllocVec(kBufferBytes, MEMF_SHARED | MEMF_CLEAR));
    if (!stream || !stream->samples)
        return zb::fail_open(self, block);
    block->pcm_buffer = stream->samples;
    block->pcm_right = block->pcm_buffer + 2;
    return 1;
}

// "16000, 22050, ... and 96000" into `list`.
void list_accepted_rates(char (&list)[96])
{
    size_t at = 0;
    for (uint32_t rate : kAcceptedRates) {
        const char *separator = at == 0 ? "" : rate == std::end(kAcceptedRates)[-1] ? " and " : ", ";
        at += static_cast<size_t>(snprintf(list + at, sizeof list - at, "%s%u", separator, rate));
    }
}

// Names, on the debug output, what a header holds that the decoder does not
// play; says nothing of a file that is damaged or of another format.
void say_unplayed(const tta_file_info &info)
{
    if (info.error_state != TTA_ERR_FORMAT || info.sample_rate == 0)
        return;
    if (info.audio_format != kPcmFormat)
        IExec->DebugPrintF("format %u, where it plays %u (PCM)\n", info.audio_format, kPcmFormat);
    else if (info.num_channels == 0 || info.num_channels > kMaxChannels)
        IExec->DebugPrintF("%u channels, where it plays 1 to %u\n", info.num_channels, kMaxChannels);
    else if (info.bits_per_sample == 0 || info.bits_per_sample > kMaxBitsPerSample)
        IExec->DebugPrintF("%u bits a sample, where it plays 1 to %u\n", info.bits_per_sample, kMaxBitsPerSample);
    else if (!is_accepted_rate(info.sample_rate)) {
        char rates[96];
        list_accepted_rates(rates);
        IExec->DebugPrintF("a rate of %u Hz, where it plays %s Hz\n", info.sample_rate, rates);
    }
}

uint32_t ZBPlug_OpenPlayer(ZBPlugIFace *self, const char *path, Zumbra *block)
{
    auto *stream = zb::stream_of<TtaStream>(block);
    if (!stream || !path)
        return zb::fail_open(self, block);
    if (tta_open_file(path, stream->info) != 0) {
        say_unplayed(stream->info);
        return zb::fail_open(self, block);
    }
    if (tta_start_decoder(stream->decoder, stream->info) != 0)
        return zb::fail_open(self, block);
    const tta_file_info &info = stream->info;
    zb::fill_block(block, {.frequency = info.sample_rate,
                           .channels = info.num_channels,
                           .play_time_ms = info.duration_s * 1000,
                           .bitrate_kbps = info.average_kbps,
                           .stereo_mix = 0,
                           .subsong = 1,
                           .title = info.tag_title,
                           .artist = info.tag_artist,
                           .album = info.tag_album,
                           .comment = info.tag_comment,
                           .genre = info.tag_genre});
    return 1;
}

// Every width reaches the player as 16 bits: 8-bit and narrower samples x 256,
// 9 to 16 bits as they are, 17 to 24 bits shifted down to their top 16.
void to_16_bits(const int32_t *values, int16_t *out, size_t count, uint32_t bits)
{
    if (bits <= 8) {
        for (size_t i = 0; i < count; ++i)
            out[i] = static_cast<int16_t>(static_cast<int8_t>(values[i]) * 256);
    } else if (bits <= 16) {
        for (size_t i = 0; i < count; ++i)
            out[i] = static_cast<int16_t>(values[i]);
    } else {
        for (size_t i = 0; i < count; ++i) {
            int32_t value = static_cast<int32_t>(static_cast<uint32_t>(values[i]) << 8) >> 8;  // the 24 bits, signed
            out[i] = static_cast<int16_t>(value >> (bits - 16));
        }
    }
}

int32_t ZBPlug_DecodeFramePlayer(ZBPlugIFace *, Zumbra *block, int16_t *)
{
    auto *stream = zb::stream_of<TtaStream>(block);
    if (!stream || !stream->info.stream_file)
        return 0;
    int32_t frames = tta_decode_samples(stream->decoder, stream->values);
    if (frames < 0)
        IExec->DebugPrintF("a TTA frame cannot be read: the file is cut or its read failed\n");
    if (frames > 0)
        to_16_bits(stream->values, block->pcm_buffer, size_t(frames) * stream->info.num_channels,
                   stream->info.bits_per_sample);
    return frames;
}

// Starts the TTA frame that holds the target sample, so the stream lands up
// to one frame (256/245 s, cut to whole sample frames) before the target,
// never after it. The answer is where it landed in whole seconds, rounded
// down: the seconds asked only when the frame starts exactly there. A target
// at or past the last sample moves nothing.
int32_t ZBPlug_SeekPlayer(ZBPlugIFace *, Zumbra *block, uint32_t seconds)
{
    auto *stream = zb::stream_of<TtaStream>(block);
    if (!stream || !stream->info.stream_file)
        return -2;
    const tta_file_info &info = stream->info;
    uint64_t target = uint64_t{seconds} * info.sample_rate;
    if (target >= info.total_samples)
        return -2;
    uint64_t index = target / info.frame_samples;
    if (tta_seek_frame(stream->decoder, index) != 0)
        return -2;
    return static_cast<int32_t>(index * info.frame_samples / info.sample_rate);
}

void release_stream(TtaStream &stream)
{
    tta_stop_decoder(stream.decoder);
    tta_close_file(stream.info);
    IExec->FreeVec(stream.samples);
}

constexpr zb::LibraryDefinition kDefinition = {
    .family = zb::Family::A,
    .record = zb::stream_record<TtaStream, release_stream>(),
    .ops =
        {
            .announce = zb::announce<g_descriptor, kMinHostVersion>,
            .init = ZBPlug_InitPlayer,
            .open = ZBPlug_OpenPlayer,
            .decode = ZBPlug_DecodeFramePlayer,
            .test = ZBPlug_TestPlayer,
            .seek = ZBPlug_SeekPlayer,
        },
};

}  // namespace

ZB_PLUGIN_LIBRARY("ZB_TTA.zbplug", 51, 1, "11.9.2007", kDefinition);
