// ZB_ACM: Interplay ACM files, recognised by their extension, opened through
// dos.library and decoded about a second per call (at most the rest of the
// decoder's current block), sought by restarting or skipping forward.
#include <algorithm>

#include "acm_read.h"
#include "acm_stream.h"
#include "frame/library.h"
#include "frame/plugin.h"

namespace {

using namespace zb::acm;

constexpr uint32_t kMinHostVersion = 7600;
// The sample buffer holds a second of sound, but no more than this (files
// with thousands of channels), and always a whole frame.
constexpr uint64_t kMaxBufferBytes = 1u << 20;

audio_player g_descriptor = zb::make_descriptor({
    .name = "ACM",
    .description = "Interplay ACM Player",
    .extensions = ".acm",
    .pattern = "#?.acm",
    .flags = PLAYER_OPENS_PATH | PLAYER_CAN_SEEK,
    .plugin_version = 10000,
});

struct acm_private {
    acm_stream *stream;
    uint32_t bytes_per_call;
    int16_t *samples;  // published at pcm_buffer
};

// The decoder's source callbacks over a dos.library file.
int32_t acm_dos_read(void *buffer, int32_t size, int32_t count, void *handle)
{
    if (size <= 0 || count <= 0)
        return 0;
    return static_cast<int32_t>(
        IDOS->FRead(static_cast<DosFile *>(handle), buffer, static_cast<uint32_t>(size), static_cast<uint32_t>(count)));
}

int32_t acm_dos_seek(void *handle, int32_t offset, int32_t mode)
{
    return IDOS->ChangeFilePosition(static_cast<DosFile *>(handle), offset, mode) ? 0 : -1;
}

int32_t acm_dos_close(void *handle)
{
    IDOS->Close(static_cast<DosFile *>(handle));
    return 0;
}

// Called right after a seek to the end: the file's length, -1 when unknown.
int32_t acm_dos_length(void *handle)
{
    int64_t position = IDOS->GetFilePosition(static_cast<DosFile *>(handle));
    return position < 0 || position > INT32_MAX ? -1 : static_cast<int32_t>(position);
}

constexpr acm_io kDosIo = {acm_dos_read, acm_dos_seek, acm_dos_close, acm_dos_length};

uint32_t ZBPlug_TestPlayer(ZBPlugIFace *, const char *path, const uint8_t *, uint32_t, uint32_t)
{
    return zb::has_extension(path, "acm") ? 1 : 0;
}

// Opens the file and hands it to the decoder, which owns it from then on.
bool open_stream(const char *path, acm_private *record)
{
    DosFile *file = IDOS->Open(path, MODE_OLDFILE);
    if (!file)
        return false;
    if (acm_open_stream(&record->stream, file, kDosIo) != ACM_OK) {
        IDOS->Close(file);
        return false;
    }
    return true;
}

uint32_t ZBPlug_OpenPlayer(ZBPlugIFace *self, const char *path, Zumbra *block)
{
    if (block->open_mode != 1)
        return 0;
    acm_private *record = zb::new_stream<acm_private>(block);
    block->pcm_buffer = nullptr;
    // A rate of 0 gives no time to play in.
    if (!record || !path || !open_stream(path, record) || record->stream->sample_rate == 0)
        return zb::fail_open(self, block);
    const acm_stream *stream = record->stream;
    uint64_t frame_bytes = uint64_t{2} * stream->num_channels;
    uint64_t second = frame_bytes * stream->sample_rate;
    record->bytes_per_call =
        static_cast<uint32_t>(std::max(frame_bytes, std::min(second, kMaxBufferBytes - kMaxBufferBytes % frame_bytes)));
    record->samples = static_cast<int16_t *>(IExec->AllocVec(record->bytes_per_call, MEMF_SHARED));
    if (!record->samples)
        return zb::fail_open(self, block);
    block->pcm_buffer = record->samples;
    block->pcm_right = block->pcm_buffer + 1;
    uint64_t play_time_ms = acm_frames_to_ms(stream, acm_total_frames(stream));
    zb::fill_block(
        block, {.frequency = stream->sample_rate,
                .channels = stream->num_channels,
                .play_time_ms = static_cast<uint32_t>(std::min<uint64_t>(play_time_ms, UINT32_MAX)),
                .bitrate_kbps = static_cast<uint32_t>(std::min<uint64_t>(acm_bit_rate(stream) / 1000, UINT32_MAX))});
    return 1;
}

int32_t ZBPlug_DecodeFramePlayer(ZBPlugIFace *, Zumbra *block, int16_t *)
{
    auto *record = zb::stream_of<acm_private>(block);
    if (!record || !record->stream)
        return 0;
    int32_t values = acm_read_pcm(record->stream, block->pcm_buffer, record->bytes_per_call / 2);
    if (values <= 0)
        return 0;
    return values / static_cast<int32_t>(record->stream->num_channels);
}

// Whole tenths of a second as frames; the rest of rate / 10 is dropped.
int32_t ZBPlug_SeekPlayer(ZBPlugIFace *, Zumbra *block, uint32_t seconds)
{
    auto *record = zb::stream_of<acm_private>(block);
    if (!record || !record->stream)
        return -2;
    uint64_t frame = uint64_t{seconds} * 1000 / 100 * (record->stream->sample_rate / 10);
    if (acm_seek_frame(record->stream, frame) < 0)
        return -2;
    return static_cast<int32_t>(std::min<uint32_t>(seconds, INT32_MAX));
}

// The decoder closes the file too.
void release_stream(acm_private &record)
{
    acm_close_stream(record.stream);
    IExec->FreeVec(record.samples);
}

constexpr zb::LibraryDefinition kDefinition = {
    .family = zb::Family::D,
    .record = zb::stream_record<acm_private, release_stream>(),
    .ops =
        {
            .announce = zb::announce<g_descriptor, kMinHostVersion>,
            .open = ZBPlug_OpenPlayer,
            .decode = ZBPlug_DecodeFramePlayer,
            .test = ZBPlug_TestPlayer,
            .seek = ZBPlug_SeekPlayer,
        },
};

}  // namespace

ZB_PLUGIN_LIBRARY("ZB_ACM.zbplug", 1, 1, "20.11.2007", kDefinition);
