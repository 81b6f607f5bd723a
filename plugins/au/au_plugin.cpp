// ZB_AU: Sun AU files, opened by path, decoded about a second per call and
// sought by whole frames.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "au_codec.h"
#include "frame/library.h"
#include "frame/plugin.h"
#include "frame/stream.h"

namespace {

constexpr uint32_t kHeaderBytes = 24;
constexpr uint32_t kMagicBytes = 4;
constexpr uint32_t kMinHostVersion = 7600;
constexpr uint32_t kUnsupportedEncoding = 8;  // fragmented samples

audio_player g_descriptor = zb::make_descriptor({
    .name = "AU",
    .description = "Sun AU Player",
    .extensions = ".au",
    .pattern = "#?.au",
    .flags = PLAYER_OPENS_PATH | PLAYER_CAN_SEEK,
    .plugin_version = 10000,
    .credits = "The Zumbra plug-ins project",
});

uint32_t ZBPlug_TestPlayer(ZBPlugIFace *, const char *path, const uint8_t *header, uint32_t header_len, uint32_t)
{
    if (!path || !header)
        return 0;
    if (header_len >= kMagicBytes)
        return memcmp(header, ".snd", kMagicBytes) == 0 ? 1 : 0;
    return zb::has_extension(path, "au") ? 1 : 0;
}

const au_codec *find_codec(uint32_t encoding)
{
    for (const au_codec *row = au_codecs; row->encoding != 0; ++row)
        if (row->encoding == encoding)
            return row;
    return nullptr;
}

// Frees the buffers and the codec state.
void au_codec_free(au_private *record)
{
    IExec->FreeVec(record->out_buffer);
    IExec->FreeVec(record->read_buffer);
    if (record->codec && record->codec->cleanup)
        record->codec->cleanup(record);
    else
        IExec->FreeVec(record->codec_state);
    record->out_buffer = nullptr;
    record->read_buffer = nullptr;
    record->codec_state = nullptr;
}

void release_record(au_private *record)
{
    au_codec_free(record);
    if (record->file)
        IDOS->Close(record->file);
    IExec->FreeVec(record);
}

bool read_header(au_private *record)
{
    uint8_t bytes[kHeaderBytes];
    if (IDOS->Read(record->file, bytes, kHeaderBytes) != kHeaderBytes || memcmp(bytes, ".snd", kMagicBytes) != 0)
        return false;
    au_header &header = record->header;
    header.magic = au_be32(bytes);
    header.data_offset = std::max(au_be32(bytes + 4), kHeaderBytes);
    header.data_size = au_be32(bytes + 8);
    header.encoding = au_be32(bytes + 12);
    header.sample_rate = au_be32(bytes + 16);
    header.channels = au_be32(bytes + 20);
    if (header.encoding == kUnsupportedEncoding)
        return false;
    // The file's own size is trusted over the header's.
    int64_t file_size = IDOS->GetFileSize(record->file);
    if (file_size >= 0) {
        if (file_size <= header.data_offset)
            return false;
        header.data_size = static_cast<uint64_t>(file_size) - header.data_offset;
    }
    return header.data_size != 0;
}

bool au_codec_setup(au_private *record)
{
    const au_header &header = record->header;
    record->codec = find_codec(header.encoding);
    if (!record->codec || header.channels < 1 || header.channels > 2 || header.sample_rate == 0)
        return false;
    record->decode = record->codec->decode;
    if (record->codec->init(record) != 0)
        return false;
    zb::coding::BlockSlices &slices = record->slices;
    slices.plan(record->samples_per_block * (header.data_size / record->block_bytes), record->samples_per_block,
                record->block_bytes, header.sample_rate, header.channels);
    slices.data_start = header.data_offset;
    record->read_buffer = static_cast<uint8_t *>(IExec->AllocVec(slices.bytes_per_call, MEMF_PRIVATE));
    record->out_buffer = static_cast<int16_t *>(IExec->AllocVec(slices.out_bytes_per_call, MEMF_PRIVATE));
    return record->read_buffer && record->out_buffer;
}

uint32_t ZBPlug_OpenPlayer(ZBPlugIFace *self, const char *path, Zumbra *block)
{
    if (block->open_mode != 1)
        return 0;
    auto *record = static_cast<au_private *>(IExec->AllocVec(sizeof(au_private), MEMF_PRIVATE | MEMF_CLEAR));
    block->plugin_data = record;
    if (!record)
        return 0;
    record->file = path ? IDOS->Open(path, MODE_OLDFILE) : nullptr;
    if (!record->file || !read_header(record) || !au_codec_setup(record) ||
        !IDOS->ChangeFilePosition(record->file, record->header.data_offset, OFFSET_BEGINNING))
        return zb::fail_open(self, block);
    const au_header &header = record->header;
    block->pcm_buffer = record->out_buffer;
    block->pcm_right = record->out_buffer + 1;
    zb::fill_block(block, {.frequency = header.sample_rate,
                           .channels = header.channels,
                           .play_time_ms = zb::play_time_ms(record->slices.total_frames, header.sample_rate)});
    return 1;
}

int32_t ZBPlug_DecodeFramePlayer(ZBPlugIFace *, Zumbra *block, int16_t *)
{
    auto *record = static_cast<au_private *>(block->plugin_data);
    if (!record)
        return 0;
    zb::coding::BlockSlices &slices = record->slices;
    uint32_t blocks = slices.next_blocks();
    if (blocks == 0)
        return 0;
    int32_t got = IDOS->Read(record->file, record->read_buffer, static_cast<int32_t>(blocks * slices.block_bytes));
    // A cut file plays the whole frames that arrived, then ends.
    uint32_t frames = slices.take(blocks, got);
    if (frames == 0)
        return 0;
    int16_t *cursor = record->out_buffer;
    return static_cast<int32_t>(record->decode(record->read_buffer, 0, frames, &cursor, record));
}

int32_t ZBPlug_SeekPlayer(ZBPlugIFace *, Zumbra *block, uint32_t seconds)
{
    auto *record = static_cast<au_private *>(block->plugin_data);
    if (!record)
        return -2;
    zb::coding::BlockSlices &slices = record->slices;
    uint64_t target = slices.block_at(seconds, record->header.sample_rate);
    // Past the end nothing is positioned: the next decode ends the stream.
    if (target < slices.total_blocks &&
        !IDOS->ChangeFilePosition(record->file, static_cast<int64_t>(slices.position_of(target)), OFFSET_BEGINNING))
        return -2;
    slices.current_block = target;
    return static_cast<int32_t>(seconds);
}

void ZBPlug_ClosePlayer(ZBPlugIFace *, Zumbra *block)
{
    if (!block)
        return;
    if (auto *record = static_cast<au_private *>(block->plugin_data))
        release_record(record);
    block->plugin_data = nullptr;
    block->pcm_buffer = nullptr;
    block->pcm_right = nullptr;
}

constexpr zb::LibraryDefinition kDefinition = {
    .family = zb::Family::D,
    .ops =
        {
            .announce = zb::announce<g_descriptor, kMinHostVersion>,
            .open = ZBPlug_OpenPlayer,
            .close = ZBPlug_ClosePlayer,
            .decode = ZBPlug_DecodeFramePlayer,
            .test = ZBPlug_TestPlayer,
            .seek = ZBPlug_SeekPlayer,
        },
};

}  // namespace

ZB_PLUGIN_LIBRARY("ZB_AU.zbplug", 1, 1, "21.11.2007", kDefinition);
