// ZB_WMA: Windows Media Audio version 1 and 2 in ASF files, opened by path
// and decoded one packet per call by FFmpeg; the ASF texts and duration.
// It seeks, though its descriptor does not say so.
#include <cstring>
#include <new>
#include <string>

#include "frame/library.h"
#include "frame/plugin.h"
#include "frame/stream.h"
#include "wma_stream.h"

namespace {

// The texts are cut shorter than the field allows.
constexpr uint32_t kTextChars = 253;
// The start of the ASF header object's identifier.
constexpr char kAsfMarker[] = "\x30\x26\xB2\x75";

// Everything of one stream, at plugin_data.
struct WmaRecord {
    zb::wma::WmaStream stream;
    int16_t *samples;  // published at pcm_buffer
};

audio_player g_descriptor = zb::make_descriptor({
    .name = "WMA",
    .description = "Windows Media Audio",
    .extensions = ".wma",
    .pattern = nullptr,
    .flags = PLAYER_OPENS_PATH,
    .plugin_version = 10400,
    .credits = "The Zumbra plug-ins project\n\nUses the FFmpeg wma decoder under LGPL License.",
});

// The ASF marker among the header bytes before the first zero byte.
uint32_t ZBPlug_TestPlayer(ZBPlugIFace *, const char *, const uint8_t *header, uint32_t header_len, uint32_t)
{
    return zb::header_text_contains(header, header_len, UINT32_MAX, kAsfMarker) ? 1 : 0;
}

// The sample buffer waits for a file that opens: a refused file costs no
// more than its record.
uint32_t ZBPlug_InitPlayer(ZBPlugIFace *self, Zumbra *block, uint32_t)
{
    if (!zb::new_stream<WmaRecord>(block))
        return zb::fail_open(self, block);
    return 1;
}

void set_text(char *field, const zb::wma::WmaStream &stream, const char *key, const char *other_key = nullptr)
{
    const char *value = zb::wma::text(stream, key);
    if (!value && other_key)
        value = zb::wma::text(stream, other_key);
    zb::copy_text(field, value, kTextChars);
}

uint32_t ZBPlug_OpenPlayer(ZBPlugIFace *self, const char *path, Zumbra *block)
{
    auto *record = zb::stream_to_open<WmaRecord>(block, path);
    if (!record)
        return zb::fail_open(self, block);
    // FFmpeg loads with the first stream that opens, not with the plug-in.
    const zb::wma::FfmpegCalls *av = nullptr;
    try {
        std::string why;
        av = zb::wma::ffmpeg(*IDOS, why);
        if (!av)
            IExec->DebugPrintF("WMA: %s\n", why.c_str());
    } catch (const std::bad_alloc &) {
        IExec->DebugPrintF("WMA: not enough memory to load FFmpeg\n");
    }
    if (!av)
        return zb::fail_open(self, block);
    const char *other_codec;
    if (!zb::wma::open(record->stream, *av, path, &other_codec)) {
        if (other_codec)
            IExec->DebugPrintF("the file holds %s; it plays WMA 1 and 2\n", other_codec);
        else if (record->stream.out_of_memory)
            IExec->DebugPrintF("not enough memory to decode %s\n", zb::shown_name(path).c_str());
        return zb::fail_open(self, block);
    }
    if (!zb::publish_sample_buffer(block, record->samples, zb::wma::kBufferBytes, 2))
        return zb::fail_open(self, block);
    const zb::wma::WmaStream *stream = &record->stream;
    zb::fill_block(block, {.frequency = static_cast<uint32_t>(stream->codec->sample_rate),
                           .channels = stream->channels,
                           .play_time_ms = zb::wma::play_time_ms(*stream),
                           .bitrate_kbps = zb::wma::bitrate_kbps(*stream),
                           .stereo_mix = 0,
                           .subsong = 1});
    set_text(block->title, *stream, "title");
    set_text(block->artist, *stream, "author", "artist");
    set_text(block->genre, *stream, "genre");
    set_text(block->comment, *stream, "comment");
    set_text(block->album, *stream, "album");
    return 1;
}

int32_t ZBPlug_DecodeFramePlayer(ZBPlugIFace *, Zumbra *block, int16_t *)
{
    auto *record = zb::stream_of<WmaRecord>(block);
    if (!record || !block->pcm_buffer)
        return 0;
    uint32_t capacity = zb::wma::kBufferBytes / (2 * record->stream.channels);
    uint32_t frames = zb::wma::decode_packet(record->stream, block->pcm_buffer, capacity);
    // Memory that runs out is no end of the stream: the player hears of a
    // failure.
    if (!frames && record->stream.out_of_memory) {
        IExec->DebugPrintF("not enough memory to decode on\n");
        return -1;
    }
    return static_cast<int32_t>(frames);
}

int32_t ZBPlug_SeekPlayer(ZBPlugIFace *, Zumbra *block, uint32_t seconds)
{
    auto *record = zb::stream_of<WmaRecord>(block);
    if (!record || !zb::wma::seek(record->stream, seconds))
        return -2;
    return static_cast<int32_t>(seconds);
}

void release_stream(WmaRecord &record)
{
    zb::wma::close(record.stream);
    IExec->FreeVec(record.samples);
}

// FFmpeg loads through the platform's loader (dos.library).
const zb::ExtraLibrary kExtras[] = {
    {"dos.library", 52, false, nullptr, reinterpret_cast<Interface **>(&IDOS)},
};

constexpr zb::LibraryDefinition kDefinition = {
    .family = zb::Family::A,
    .extras = kExtras,
    .extra_count = 1,
    .record = zb::stream_record<WmaRecord, release_stream>(),
    .ops =
        {
            .announce = zb::announce<g_descriptor>,
            .init = ZBPlug_InitPlayer,
            .open = ZBPlug_OpenPlayer,
            .decode = ZBPlug_DecodeFramePlayer,
            .test = ZBPlug_TestPlayer,
            .seek = ZBPlug_SeekPlayer,
            .notify = zb::store_subsong,
        },
};

}  // namespace

ZB_PLUGIN_LIBRARY("ZB_WMA.zbplug", 51, 1, "11.9.2007", kDefinition);
