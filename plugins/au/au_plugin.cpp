// ZB_AU: Sun AU files, opened by path, decoded about a second per call and
// sought by whole frames.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "au_codec.h"
#include "frame/library.h"
#include "frame/stream.h"

namespace {

constexpr uint32_t kHeaderBytes = 24;
constexpr uint32_t kMagicBytes = 4;
constexpr uint32_t kMinHostVersion = 7600;
constexpr uint32_t kUnsupportedEncoding = 8;  // fragmented samples

audio_player g_descriptor = [] {
    audio_player d{};
    snprintf(d.name, sizeof d.name, "AU");
    snprintf(d.credits, sizeof d.credits, "The Zumbra plug-ins project");
    snprintf(d.description, sizeof d.description, "Sun AU Player");
    snprintf(d.extensions, sizeof d.extensions, ".au");
    d.pattern = "#?.au";
    d.flags = PLAYER_OPENS_PATH | PLAYER_CAN_SEEK;
    d.api_version = ZB_API_VERSION;
    d.plugin_version = 10000;
    return d;
}();

audio_player *ZBPlug_AnnouncePlayer(ZBPlugIFace *, uint32_t host_version)
{
    return host_version >= kMinHostVersion ? &g_descriptor : nullptr;
}

uint32_t ZBPlug_TestPlayer(ZBPlugIFace *, const char *path, const uint8_t *header, uint32_t header_len, uint32_t)
{
    if (!path || !header)
        return 0;
    if (header_len >= kMagicBytes)
        return memcmp(header, ".snd", kMagicBytes) == 0 ? 1 : 0;
    const char *dot = strrchr(path, '.');
    return dot && IUtility->Stricmp(dot + 1, "au") == 0 ? 1 : 0;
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

uint32_t ZBPlug_OpenPlayer(ZBPlugIFace *, const char *path, Zumbra *block)
{
    if (block->open_mode != 1)
        return 0;
    auto *record = static_cast<au_private *>(IExec->AllocVec(sizeof(au_private), MEMF_PRIVATE | MEMF_CLEAR));
    if (!record)
        return 0;
    record->file = path ? IDOS->Open(path, MODE_OLDFILE) : nullptr;
    if (!record->file || !read_header(record) || !au_codec_setup(record) ||
        !IDOS->ChangeFilePosition(record->file, record->header.data_offset, OFFSET_BEGINNING)) {
        release_record(record);
        block->plugin_data = nullptr;
        block->pcm_buffer = nullptr;
        block->pcm_right = nullptr;
        return 0;
    }
    const au_header &header = record->header;
    block->plugin_data = record;
    block->pcm_buffer = record->out_buffer;
    block->pcm_right = record->out_buffer + 1;
    block->bytes_per_sample = 2;
    block->subsong = 0;
    block->subsong_count = 0;
    block->frequency = header.sample_rate;
    block->channel_count = header.channels;
    block->bitrate_kbps = 0;
    block->stereo_mix = 25;
    block->play_time_ms = static_cast<uint32_t>(record->slices.total_frames * 1000 / header.sample_rate);
    zb::copy_text(block->title, "");
    zb::copy_text(block->artist, "");
    zb::copy_text(block->album, "");
    zb::copy_text(block->comment, "");
    block->interleaved = 1;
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

ZB_PLUGIN_LIBRARY("ZB_AU.zbplug", 1, 1, "21.11.2007", kDefinition);
