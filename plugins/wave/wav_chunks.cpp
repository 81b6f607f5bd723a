#include "wav_chunks.h"

#include <cstring>

#include "bytes/byte_reader.h"
#include "container/container_stream.h"
#include "frame/library.h"

namespace {

constexpr uint32_t kChunkHeaderBytes = 8;
constexpr uint32_t kFmtBaseBytes = 16;
constexpr uint32_t kFmtExtraOffset = 18;
// The extra fields' size is a 16-bit count: no real chunk is longer.
constexpr uint32_t kFmtMaxBytes = kFmtExtraOffset + 0xFFFF;

// The extensible header: its extra fields (valid bits, channel mask and a
// sub-format GUID) fill 22 bytes, and the GUID names the coding by a format
// tag in its first two bytes, the rest being this fixed base.
constexpr uint16_t kExtensibleTag = 0xFFFE;
constexpr uint32_t kExtensibleExtraBytes = 22;
constexpr uint32_t kExtensibleBytes = kFmtExtraOffset + kExtensibleExtraBytes;
constexpr uint32_t kGuidOffset = 24;
constexpr uint8_t kGuidBase[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

bool read_exactly(DosFile *file, void *buffer, uint32_t size)
{
    return IDOS->Read(file, buffer, static_cast<int32_t>(size)) == static_cast<int32_t>(size);
}

const wav_codec *find_codec(uint16_t tag)
{
    for (const wav_codec *row = wav_codecs; row->tag != 0; ++row)
        if (row->tag == tag)
            return row;
    return nullptr;
}

// Rewrites an extensible chunk in place as the plain chunk of the coding its
// GUID names: that tag at byte 0 and whatever follows the extensible fields
// as the extra bytes, so the coding applies its own rules to it. The valid
// bits need nothing (the top 16 bits of each container are played) and
// neither does the channel mask (two channels at most, left first). False
// for a chunk too short, a stored extra size below 22 or a GUID of another
// base.
bool unwrap_extensible(uint8_t *body, uint32_t &size)
{
    if (size < kExtensibleBytes || zb::bytes::load_le16(body + 16) < kExtensibleExtraBytes ||
        memcmp(body + kGuidOffset + 2, kGuidBase, sizeof kGuidBase) != 0)
        return false;
    memcpy(body, body + kGuidOffset, 2);
    memmove(body + kFmtExtraOffset, body + kExtensibleBytes, size - kExtensibleBytes);
    size -= kExtensibleExtraBytes;
    return true;
}

bool read_fmt(DosFile *file, uint32_t size, wav_private *record)
{
    // A second "fmt " chunk replaces the first one, codec state and all.
    wav_release_format(record);
    if (size < kFmtBaseBytes || size == kFmtBaseBytes + 1 || size > kFmtMaxBytes)
        return false;
    uint32_t body_bytes = size < kFmtExtraOffset ? kFmtExtraOffset : size;
    auto *fmt = static_cast<wav_fmt *>(IExec->AllocVec(sizeof(wav_fmt) + body_bytes, MEMF_PRIVATE | MEMF_CLEAR));
    if (!fmt)
        return false;
    record->fmt = fmt;
    auto *body = reinterpret_cast<uint8_t *>(fmt + 1);
    if (!read_exactly(file, body, size))
        return false;
    if (zb::bytes::load_le16(body) == kExtensibleTag && !unwrap_extensible(body, size))
        return false;
    zb::bytes::ByteReader reader(body, size);
    fmt->format_tag = static_cast<uint16_t>(reader.le16());
    fmt->channels = static_cast<uint16_t>(reader.le16());
    fmt->sample_rate = reader.le32();
    reader.skip(4);  // the byte rate, which nothing needs
    fmt->block_align = static_cast<uint16_t>(reader.le16());
    fmt->bits_per_sample = static_cast<uint16_t>(reader.le16());
    fmt->extra_size = static_cast<uint16_t>(size - (size == kFmtBaseBytes ? kFmtBaseBytes : kFmtExtraOffset));
    fmt->body = body;
    record->fmt_size = size;

    const wav_codec *codec = find_codec(fmt->format_tag);
    if (!codec) {
        IExec->DebugPrintF("format tag 0x%04X, which is not a coding it plays\n", fmt->format_tag);
        return false;
    }
    if (!zb::container::plays_layout(fmt->channels, fmt->sample_rate))
        return false;
    record->decode = codec->decode;
    record->block_decode = codec->block_decode;
    record->free_state = codec->free;
    record->samples_per_block = 0;
    if (codec->init(record) != WAV_INIT_OK)
        return false;
    // Every size below divides by these.
    return fmt->block_align != 0 && record->samples_per_block != 0;
}

}  // namespace

void wav_release_format(wav_private *record)
{
    if (record->free_state)
        record->free_state(record);
    else
        IExec->FreeVec(record->codec_state);
    record->codec_state = nullptr;
    record->free_state = nullptr;
    IExec->FreeVec(record->fmt);
    record->fmt = nullptr;
}

bool wav_walk_chunks(DosFile *file, wav_private *record, wav_data_chunk &data)
{
    data = {};
    for (;;) {
        uint8_t header[kChunkHeaderBytes];
        if (!read_exactly(file, header, sizeof header))
            return false;
        zb::bytes::ByteReader reader(header + 4, 4);
        uint32_t size = reader.le32();
        if (memcmp(header, "fmt ", 4) == 0) {
            if (!read_fmt(file, size, record))
                return false;
        } else if (memcmp(header, "fact", 4) == 0) {
            uint8_t count[4];
            if (size != sizeof count || !read_exactly(file, count, sizeof count))
                return false;
            data.fact_count = zb::bytes::ByteReader(count, sizeof count).le32();
        } else if (memcmp(header, "data", 4) == 0) {
            if (!record->fmt)
                return false;
            data.size = size;
            return true;
        } else {
            int64_t padded = (int64_t{size} + 1) & ~int64_t{1};
            if (!IDOS->ChangeFilePosition(file, padded, OFFSET_CURRENT))
                return false;
        }
    }
}
