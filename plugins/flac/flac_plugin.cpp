// ZB_FLAC: FLAC files, opened by path and decoded one frame per call by
// libFLAC; Vorbis comment texts; seeking by sample.
#include <cstring>

#include "flac_stream.h"
#include "frame/library.h"
#include "frame/plugin.h"
#include "id3v2/tag_length.h"
#include "vorbis_texts.h"

namespace {

// How much of the header the test reads for the stream marker.
constexpr uint32_t kTestBytes = 11;

struct flac_private {
    zb::flac::FlacStream stream;
    zb::flac::TextSlots texts;
};

audio_player g_descriptor = zb::make_descriptor({
    .name = "FLAC",
    .description = "Player for FLAC",
    .extensions = ".flac",
    .pattern = nullptr,
    .flags = PLAYER_OPENS_PATH | PLAYER_CAN_SEEK,
    .plugin_version = 10400,
    .credits = "The Zumbra plug-ins project\n\nFLAC library used under the GPL License.",
});

// "fLaC" within the first 11 header bytes, read as text up to the first NUL,
// or right behind an ID3v2 tag that the header holds whole (libFLAC skips
// such a tag).
uint32_t ZBPlug_TestPlayer(ZBPlugIFace *, const char *, const uint8_t *header, uint32_t header_len, uint32_t)
{
    if (!header)
        return 0;
    uint64_t tag = zb::id3v2::tag_length(header, header_len);
    if (tag != 0 && tag + 4 <= header_len && memcmp(header + tag, "fLaC", 4) == 0)
        return 1;
    return zb::header_text_contains(header, header_len, kTestBytes, "fLaC") ? 1 : 0;
}

// The sample buffer waits for the stream information at open, which sizes it
// for the stream's largest frame.
uint32_t ZBPlug_InitPlayer(ZBPlugIFace *self, Zumbra *block, uint32_t)
{
    if (!zb::new_stream<flac_private>(block))
        return zb::fail_open(self, block);
    return 1;
}

// The file's size for the bit rate; 0 when it does not open.
uint64_t file_size(const char *path)
{
    DosFile *file = IDOS->FOpen(path, MODE_OLDFILE, 0);
    if (!file)
        return 0;
    int64_t size = IDOS->GetFileSize(file);
    IDOS->FClose(file);
    return size > 0 ? static_cast<uint64_t>(size) : 0;
}

void say_out_of_memory(const char *path)
{
    IExec->DebugPrintF("not enough memory to decode %s\n", zb::shown_name(path).c_str());
}

uint32_t ZBPlug_OpenPlayer(ZBPlugIFace *self, const char *path, Zumbra *block)
{
    auto *record = zb::stream_of<flac_private>(block);
    if (!record || !path)
        return zb::fail_open(self, block);
    zb::flac::FlacStream &stream = record->stream;
    stream.file_size = file_size(path);
    if (!zb::flac::open(stream, path)) {
        if (stream.out_of_memory)
            say_out_of_memory(path);
        else
            IExec->DebugPrintF("libFLAC cannot read it: metadata it does not read (a block that runs past the "
                               "file), an ID3v2 tag with a footer in front of the stream, or a damaged file\n");
        return zb::fail_open(self, block);
    }
    uint32_t buffer_bytes = zb::flac::buffer_bytes(stream);
    stream.buffer = static_cast<int16_t *>(IExec->AllocVec(buffer_bytes, MEMF_SHARED | MEMF_CLEAR));
    if (!stream.buffer) {
        say_out_of_memory(path);
        return zb::fail_open(self, block);
    }
    block->pcm_buffer = stream.buffer;
    block->pcm_right = block->pcm_buffer + 2;
    stream.buffer_samples = buffer_bytes / 2;

    zb::StreamInfo info = {.frequency = stream.sample_rate,
                           .channels = stream.channels,
                           .play_time_ms = stream.play_time_ms,
                           .bitrate_kbps = stream.bitrate_kbps,
                           .stereo_mix = 0,
                           .subsong = 1,
                           .genre = ""};
    zb::flac::TextSlots &texts = record->texts;
    if (zb::flac::read_vorbis_texts(path, texts)) {
        info.title = texts.title;
        info.artist = texts.artist;
        info.album = texts.album;
        info.comment = texts.comment;
        info.genre = texts.genre;
    }
    zb::fill_block(block, info);
    return 1;
}

int32_t ZBPlug_DecodeFramePlayer(ZBPlugIFace *, Zumbra *block, int16_t *)
{
    auto *record = zb::stream_of<flac_private>(block);
    if (!record)
        return 0;
    uint32_t frames = zb::flac::decode_frame(record->stream);
    // Memory that runs out is no end of the stream: the player hears of a
    // failure (a negative count), as from a decoder that fails.
    if (!frames && record->stream.gave_up) {
        IExec->DebugPrintF("libFLAC stopped: not enough memory, or the file could not be read\n");
        return -1;
    }
    return static_cast<int32_t>(frames);
}

int32_t ZBPlug_SeekPlayer(ZBPlugIFace *, Zumbra *block, uint32_t seconds)
{
    auto *record = zb::stream_of<flac_private>(block);
    if (!record || !zb::flac::seek(record->stream, seconds))
        return -2;
    return static_cast<int32_t>(seconds);
}

void release_stream(flac_private &record)
{
    zb::flac::close(record.stream);
    IExec->FreeVec(record.stream.buffer);
}

const zb::ExtraLibrary kExtras[] = {
    {"dos.library", 50, false, nullptr, reinterpret_cast<Interface **>(&IDOS)},
};

constexpr zb::LibraryDefinition kDefinition = {
    .family = zb::Family::A,
    .extras = kExtras,
    .extra_count = 1,
    .record = zb::stream_record<flac_private, release_stream>(),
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

ZB_PLUGIN_LIBRARY("ZB_FLAC.zbplug", 51, 3, "6.12.2006", kDefinition);
