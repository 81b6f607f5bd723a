// ZB_WAVE: RIFF WAVE files, opened by path, decoded about a second per call
// and sought by whole blocks.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "frame/library.h"
#include "frame/stream.h"
#include "slice_size.h"
#include "wav_chunks.h"
#include "wav_codec.h"

namespace {

constexpr uint32_t kRiffHeaderBytes = 12;
constexpr uint32_t kMinHostVersion = 7600;

audio_player g_descriptor = [] {
    audio_player d{};
    snprintf(d.name, sizeof d.name, "RIFF-WAVE");
    snprintf(d.credits, sizeof d.credits, "The Zumbra plug-ins project; GSM 6.10 by libgsm");
    snprintf(d.description, sizeof d.description, "RIFF-WAVE Player");
    snprintf(d.extensions, sizeof d.extensions, ".wav");
    d.pattern = "#?.wav";
    d.flags = PLAYER_OPENS_PATH | PLAYER_CAN_SEEK;
    d.api_version = ZB_API_VERSION;
    d.plugin_version = 10000;
    return d;
}();

bool is_riff_wave(const uint8_t *header) { return memcmp(header, "RIFF", 4) == 0 && memcmp(header + 8, "WAVE", 4) == 0; }

audio_player *ZBPlug_AnnouncePlayer(ZBPlugIFace *, uint32_t host_version)
{
    return host_version >= kMinHostVersion ? &g_descriptor : nullptr;
}

uint32_t ZBPlug_TestPlayer(ZBPlugIFace *, const char *path, const uint8_t *header, uint32_t header_len, uint32_t)
{
    if (!path || !header)
        return 0;
    if (header_len >= kRiffHeaderBytes)
        return is_riff_wave(header) ? 1 : 0;
    const char *dot = strrchr(path, '.');
    return dot && IUtility->Stricmp(dot, ".wav") == 0 ? 1 : 0;
}

// Releases everything of a record that is not published in the block.
void release_record(wav_private *record)
{
    if (record->file)
        IDOS->Close(record->file);
    IExec->FreeVec(record->read_buffer);
    wav_release_format(record);
    IExec->FreeVec(record);
}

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

// Opens the file, walks its chunks and sizes the slices. The sample buffer,
// the last allocation, goes to `samples` and is the caller's to publish.
bool open_stream(const char *path, wav_private *record, int16_t **samples)
{
    record->file = IDOS->Open(path, MODE_OLDFILE);
    uint8_t riff[kRiffHeaderBytes];
    if (!record->file || IDOS->Read(record->file, riff, sizeof riff) != sizeof riff || !is_riff_wave(riff))
        return false;
    wav_data_chunk data;
    if (!wav_walk_chunks(record->file, record, data))
        return false;
    int64_t data_start = IDOS->GetFilePosition(record->file);
    if (data_start < 0)
        return false;
    record->data_start = static_cast<uint64_t>(data_start);

    const wav_fmt &fmt = *record->fmt;
    record->total_frames = frame_count(record, data);
    record->total_blocks = (record->total_frames + record->samples_per_block - 1) / record->samples_per_block;
    uint64_t out_bytes_per_block = uint64_t{record->samples_per_block} * 2 * fmt.channels;
    record->blocks_per_call =
        zb::coding::blocks_per_slice(fmt.sample_rate, record->samples_per_block, fmt.block_align, out_bytes_per_block);
    record->bytes_per_call = fmt.block_align * record->blocks_per_call;
    record->samples_per_call = record->samples_per_block * record->blocks_per_call;
    record->read_buffer = static_cast<uint8_t *>(IExec->AllocVec(record->bytes_per_call, MEMF_PRIVATE));
    if (!record->read_buffer)
        return false;
    *samples = static_cast<int16_t *>(
        IExec->AllocVec(static_cast<uint32_t>(out_bytes_per_block * record->blocks_per_call), MEMF_PRIVATE));
    return *samples != nullptr;
}

uint32_t ZBPlug_OpenPlayer(ZBPlugIFace *, const char *path, Zumbra *block)
{
    if (block->open_mode != 1)
        return 0;
    auto *record = static_cast<wav_private *>(IExec->AllocVec(sizeof(wav_private), MEMF_PRIVATE | MEMF_CLEAR));
    if (!record)
        return 0;
    int16_t *samples = nullptr;
    if (!path || !open_stream(path, record, &samples)) {
        release_record(record);
        return 0;
    }
    const wav_fmt &fmt = *record->fmt;
    block->plugin_data = record;
    block->pcm_buffer = samples;
    block->pcm_right = fmt.channels == 2 ? samples + 1 : nullptr;
    block->bytes_per_sample = 2;
    block->subsong = 0;
    block->subsong_count = 0;
    block->frequency = fmt.sample_rate;
    block->channel_count = fmt.channels;
    block->bitrate_kbps = 0;
    block->stereo_mix = 25;
    block->play_time_ms = static_cast<uint32_t>(record->total_frames * 1000 / fmt.sample_rate);
    zb::copy_text(block->artist, "");
    zb::copy_text(block->album, "");
    zb::copy_text(block->title, "");
    zb::copy_text(block->comment, "");
    block->interleaved = 1;
    return 1;
}

int32_t ZBPlug_DecodeFramePlayer(ZBPlugIFace *, Zumbra *block, int16_t *)
{
    auto *record = static_cast<wav_private *>(block->plugin_data);
    if (!record || record->current_block >= record->total_blocks)
        return 0;
    const wav_fmt *fmt = record->fmt;
    uint64_t frames_left = record->total_frames - record->samples_per_block * record->current_block;
    auto blocks = static_cast<uint32_t>(std::min<uint64_t>(record->total_blocks - record->current_block,
                                                           record->blocks_per_call));
    int32_t wanted = static_cast<int32_t>(blocks * fmt->block_align);
    int32_t got = IDOS->Read(record->file, record->read_buffer, wanted);
    if (got < wanted) {
        // A cut file: play the whole blocks that arrived, then end.
        blocks = got > 0 ? static_cast<uint32_t>(got) / fmt->block_align : 0;
        record->current_block = record->total_blocks;
        if (blocks == 0)
            return 0;
        frames_left = std::min<uint64_t>(frames_left, uint64_t{blocks} * record->samples_per_block);
    } else {
        record->current_block += blocks;
    }
    int frames = static_cast<int>(std::min<uint64_t>(record->samples_per_call, frames_left));
    int16_t *cursor = block->pcm_buffer;
    return record->decode(record, fmt, record->read_buffer, &cursor, blocks, frames);
}

int32_t ZBPlug_SeekPlayer(ZBPlugIFace *, Zumbra *block, uint32_t seconds)
{
    auto *record = static_cast<wav_private *>(block->plugin_data);
    if (!record)
        return -2;
    uint64_t target = (record->samples_per_block / 2 + uint64_t{seconds} * record->fmt->sample_rate) /
                      record->samples_per_block;
    if (target >= record->total_blocks) {
        // Past the end: the next decode ends the stream.
        record->current_block = record->total_blocks;
        return static_cast<int32_t>(seconds);
    }
    uint64_t position = record->data_start + record->fmt->block_align * target;
    if (!IDOS->ChangeFilePosition(record->file, static_cast<int64_t>(position), OFFSET_BEGINNING))
        return -2;
    record->current_block = target;
    return static_cast<int32_t>(seconds);
}

void ZBPlug_ClosePlayer(ZBPlugIFace *, Zumbra *block)
{
    if (!block)
        return;
    if (auto *record = static_cast<wav_private *>(block->plugin_data))
        release_record(record);
    IExec->FreeVec(block->pcm_buffer);
    block->plugin_data = nullptr;
    block->pcm_buffer = nullptr;
    block->pcm_right = nullptr;
}

constexpr zb::LibraryDefinition kDefinition = {
    zb::Family::D,
    nullptr,
    0,
    nullptr,
    nullptr,
    {
        ZBPlug_AnnouncePlayer,
        nullptr,
        ZBPlug_OpenPlayer,
        ZBPlug_ClosePlayer,
        ZBPlug_DecodeFramePlayer,
        nullptr,
        ZBPlug_TestPlayer,
        ZBPlug_SeekPlayer,
        nullptr,
    },
};

}  // namespace

ZB_PLUGIN_LIBRARY("ZB_WAVE.zbplug", 1, 1, "20.11.2007", kDefinition);
