// ZB_AU: Sun AU files, opened by path, decoded about a second per call and
// sought by whole frames.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "au_codec.h"
#include "bytes/byte_reader.h"
#include "frame/library.h"
#include "frame/plugin.h"
#include "frame/stream.h"

namespace {

constexpr uint32_t kHeaderBytes = 24;
constexpr uint32_t kMagicBytes = 4;
constexpr uint32_t kMinHostVersion = 7600;
constexpr uint32_t kUnsupportedEncoding = 8;  // fragmented samples
constexpr uint32_t kUnknownDataSize = 0xFFFFFFFF;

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
    // With four bytes or more the magic alone decides, so a file named .au without it is refused.
    // The extension counts only when the header is shorter than that.
    if (header_len >= kMagicBytes)
        return memcmp(header, ".snd", kMagicBytes) == 0 ? 1 : 0;
    return zb::has_extension(path, "au") ? 1 : 0;
}

const au_codec *find_codec(uint32_t encoding)
{
    // The walk stops at the row with encoding 0, so a header that states encoding 0 finds no
    // codec.
    for (const au_codec *row = au_codecs; row->encoding != 0; ++row)
        if (row->encoding == encoding)
            return row;
    return nullptr;
}

// Needs the stream's file open at its start, and leaves the position behind the 24 bytes read. It
// fills the header that set_up_stream works from.
bool read_header(au_private *record)
{
    uint8_t bytes[kHeaderBytes];
    DosFile *file = record->stream.file;
    if (IDOS->Read(file, bytes, kHeaderBytes) != kHeaderBytes || memcmp(bytes, ".snd", kMagicBytes) != 0)
        return false;
    // Each read takes the next four bytes after the magic, so the five reads must keep the order
    // of the fields in the file.
    zb::bytes::ByteReader reader(bytes + kMagicBytes, kHeaderBytes - kMagicBytes);
    au_header &header = record->header;
    // An offset below 24 would point into the header itself, so it is raised: a stated 0 becomes
    // 24.
    header.data_offset = std::max(reader.be32(), kHeaderBytes);
    header.data_size = reader.be32();
    header.encoding = reader.be32();
    header.sample_rate = reader.be32();
    header.channels = reader.be32();
    if (header.encoding == kUnsupportedEncoding) {
        IExec->DebugPrintF("encoding 8 (fragmented samples), which it does not play\n");
        return false;
    }
    // The file's own size is trusted over the header's: the data is what
    // the file holds. A header that states more (unless it says "unknown")
    // names a cut file, whose play time keeps the stated size.
    int64_t file_size = IDOS->GetFileSize(file);
    // A negative size means that the file's length could not be had; the header's data size then
    // stands as read.
    if (file_size >= 0) {
        if (file_size <= header.data_offset) {
            IExec->DebugPrintF("no sample data: the header puts it at byte %u, and the file has %lld bytes\n",
                               header.data_offset, static_cast<long long>(file_size));
            return false;
        }
        // With 1024 bytes in the file and an offset of 24, 1000 are held. A header that states
        // 5000 gives stated_size 5000 and data_size 1000; one that states 600 still gives
        // data_size 1000.
        uint64_t held = static_cast<uint64_t>(file_size) - header.data_offset;
        if (header.data_size != kUnknownDataSize && header.data_size > held)
            header.stated_size = header.data_size;
        header.data_size = held;
    }
    // Zero can get here only when the file's length is unknown, as a known length leaves at least
    // one byte.
    return header.data_size != 0;
}

bool set_up_stream(au_private *record)
{
    const au_header &header = record->header;
    const au_codec *codec = find_codec(header.encoding);
    if (!codec) {
        IExec->DebugPrintF("encoding %u, which is not one it plays\n", header.encoding);
        return false;
    }
    // Checked before the init, which multiplies the channels into the block_bytes that frames_in
    // divides by.
    if (!zb::container::plays_layout(header.channels, header.sample_rate))
        return false;
    codec->init(record);
    record->decode = codec->decode;
    zb::container::ContainerStream &stream = record->stream;
    // The division drops a partial frame at the end: 1001 bytes of 4-byte frames give 250 frames.
    // It may be used only after the init has set both sizes.
    auto frames_in = [record](uint64_t bytes) { return record->samples_per_block * (bytes / record->block_bytes); };
    stream.slices.plan(frames_in(header.data_size), record->samples_per_block, record->block_bytes, header.sample_rate,
                       header.channels);
    // A file that is not cut has a stated size of 0 and so gives 0 frames here.
    stream.stated_frames = frames_in(header.stated_size);
    stream.slices.data_start = header.data_offset;
    // The header read stopped at byte 24, while the samples may start later, so the file is moved
    // to the data offset before the first decode.
    return stream.allocate_buffers() && IDOS->ChangeFilePosition(stream.file, header.data_offset, OFFSET_BEGINNING);
}

uint32_t ZBPlug_OpenPlayer(ZBPlugIFace *self, const char *path, Zumbra *block)
{
    // Nothing has been made yet, so a plain 0 is enough. Once the record exists, a failure goes
    // through fail_open instead.
    if (block->open_mode != 1)
        return 0;
    au_private *record = zb::new_stream<au_private>(block);
    if (!record)
        return 0;
    record->stream.file = path ? IDOS->Open(path, MODE_OLDFILE) : nullptr;
    // The order matters: the header is read from the open file, and the set-up uses the header's
    // fields. The first step that fails skips the rest.
    if (!record->stream.file || !read_header(record) || !set_up_stream(record))
        return zb::fail_open(self, block);
    const au_header &header = record->header;
    block->pcm_buffer = record->stream.samples;
    // The samples are interleaved, so the right channel starts one sample after the left.
    block->pcm_right = record->stream.samples + 1;
    zb::fill_block(block, {.frequency = header.sample_rate,
                           .channels = header.channels,
                           .play_time_ms = record->stream.play_time_ms(header.sample_rate)});
    return 1;
}

int32_t ZBPlug_DecodeFramePlayer(ZBPlugIFace *, Zumbra *block, int16_t *)
{
    auto *record = zb::stream_of<au_private>(block);
    if (!record)
        return 0;
    // The stream supplies the coded bytes and the number of frames; the codec's decoder, chosen at
    // open, turns them into samples. The record is passed along because the decoders take the
    // channels and sample width from it.
    return record->stream.decode([record](const uint8_t *input, uint32_t, uint32_t frames, int16_t *out) {
        return static_cast<int32_t>(record->decode(input, frames, out, record));
    });
}

int32_t ZBPlug_SeekPlayer(ZBPlugIFace *, Zumbra *block, uint32_t seconds)
{
    auto *record = zb::stream_of<au_private>(block);
    // A seek without an open stream answers -2, whereas a decode without one answers 0.
    return record ? record->stream.seek(seconds, record->header.sample_rate) : -2;
}

void release_stream(au_private &record) { record.stream.close(); }

constexpr zb::LibraryDefinition kDefinition = {
    .family = zb::Family::D,
    .record = zb::stream_record<au_private, release_stream>(),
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

ZB_PLUGIN_LIBRARY("ZB_AU.zbplug", 1, 1, "21.11.2007", kDefinition);
