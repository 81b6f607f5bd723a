// ZB_WAVE: RIFF WAVE files, opened by path, decoded about a second per call
// and sought by whole blocks.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "frame/library.h"
#include "frame/plugin.h"
#include "frame/stream.h"
#include "wav_chunks.h"
#include "wav_codec.h"

namespace {

constexpr uint32_t kRiffHeaderBytes = 12;
constexpr uint32_t kMinHostVersion = 7600;
// The data size of a stream written without knowing its length (0 says the
// same, and holds nothing).
constexpr uint32_t kUnknownDataSize = 0xFFFFFFFF;

audio_player g_descriptor = zb::make_descriptor({
    .name = "RIFF-WAVE",
    .description = "RIFF-WAVE Player",
    .extensions = ".wav",
    .pattern = "#?.wav",
    .flags = PLAYER_OPENS_PATH | PLAYER_CAN_SEEK,
    .plugin_version = 10000,
    .credits = "The Zumbra plug-ins project; GSM 6.10 by libgsm",
});

bool is_riff_wave(const uint8_t *header)
{
    return memcmp(header, "RIFF", 4) == 0 && memcmp(header + 8, "WAVE", 4) == 0;
}

uint32_t ZBPlug_TestPlayer(ZBPlugIFace *, const char *path, const uint8_t *header, uint32_t header_len, uint32_t)
{
    if (!path || !header)
        return 0;
    if (header_len >= kRiffHeaderBytes)
        return is_riff_wave(header) ? 1 : 0;
    return zb::has_extension(path, "wav") ? 1 : 0;
}

// Releases the record and everything it holds, the published sample
// buffer too.
// Frames in the stream: the "fact" count when it is at most one block below
// what the data holds, else what the data holds.
uint64_t frame_count(const wav_private *record, const wav_data_chunk &data)
{
    uint64_t computed = uint64_t{data.size / record->fmt->block_align} * record->samples_per_block;
    uint64_t fact = data.fact_count;
    if (fact == 0 || fact > computed || computed - fact > record->samples_per_block)
        return computed;
    return fact;
}

// Opens the file, walks its chunks and sizes the slices and buffers.
bool open_stream(const char *path, wav_private *record)
{
    zb::container::ContainerStream &stream = record->stream;
    stream.file = IDOS->Open(path, MODE_OLDFILE);
    uint8_t riff[kRiffHeaderBytes];
    if (!stream.file || IDOS->Read(stream.file, riff, sizeof riff) != sizeof riff || !is_riff_wave(riff))
        return false;
    wav_data_chunk data;
    if (!wav_walk_chunks(stream.file, record, data))
        return false;
    int64_t data_start = IDOS->GetFilePosition(stream.file);
    if (data_start < 0)
        return false;
    // The blocks played are those the file holds: a size cannot reach past
    // its end. A file whose size is not known (a pipe) keeps the size it
    // declares. A size the file does not hold is cut, unless it is one a
    // stream written without knowing its length leaves.
    wav_data_chunk held = data;
    int64_t file_size = IDOS->GetFileSize(stream.file);
    if (file_size >= data_start)
        held.size = static_cast<uint32_t>(std::min<uint64_t>(data.size, static_cast<uint64_t>(file_size - data_start)));
    bool stated = held.size < data.size && data.size != kUnknownDataSize;

    const wav_fmt &fmt = *record->fmt;
    stream.slices.plan(frame_count(record, held), record->samples_per_block, fmt.block_align, fmt.sample_rate,
                       fmt.channels);
    stream.stated_frames = stated ? frame_count(record, data) : 0;
    stream.slices.data_start = static_cast<uint64_t>(data_start);
    return stream.allocate_buffers();
}

uint32_t ZBPlug_OpenPlayer(ZBPlugIFace *self, const char *path, Zumbra *block)
{
    if (block->open_mode != 1)
        return 0;
    wav_private *record = zb::new_stream<wav_private>(block);
    if (!record || !path || !open_stream(path, record))
        return zb::fail_open(self, block);
    const wav_fmt &fmt = *record->fmt;
    block->pcm_buffer = record->stream.samples;
    block->pcm_right = fmt.channels == 2 ? block->pcm_buffer + 1 : nullptr;
    zb::fill_block(block, {.frequency = fmt.sample_rate,
                           .channels = fmt.channels,
                           .play_time_ms = record->stream.play_time_ms(fmt.sample_rate)});
    return 1;
}

int32_t ZBPlug_DecodeFramePlayer(ZBPlugIFace *, Zumbra *block, int16_t *)
{
    auto *record = zb::stream_of<wav_private>(block);
    if (!record)
        return 0;
    return record->stream.decode([record](const uint8_t *input, uint32_t blocks, uint32_t frames, int16_t *out) {
        return record->decode(record, record->fmt, input, &out, blocks, static_cast<int>(frames));
    });
}

int32_t ZBPlug_SeekPlayer(ZBPlugIFace *, Zumbra *block, uint32_t seconds)
{
    auto *record = zb::stream_of<wav_private>(block);
    return record ? record->stream.seek(seconds, record->fmt->sample_rate) : -2;
}

void release_stream(wav_private &record)
{
    record.stream.close();
    wav_release_format(&record);
}

constexpr zb::LibraryDefinition kDefinition = {
    .family = zb::Family::D,
    .record = zb::stream_record<wav_private, release_stream>(),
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

ZB_PLUGIN_LIBRARY("ZB_WAVE.zbplug", 1, 1, "20.11.2007", kDefinition);
