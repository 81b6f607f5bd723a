#include "id3_reader.h"

#include <algorithm>
#include <cstring>

#include "bytes/byte_reader.h"
#include "frame/library.h"
#include "id3v1/genres.h"
#include "id3v2/tag_length.h"

namespace zb::tta {
namespace {

constexpr uint32_t kId3v1Bytes = 128;
constexpr uint32_t kFrameHeaderBytes = 10;
constexpr uint32_t kGenreOther = 12;

enum : uint8_t { kFoundId3v1 = 1, kFoundId3v2 = 2 };
enum : uint8_t { kUnsynchronised = 0x80, kExtendedHeader = 0x40, kExperimental = 0x20 };
// Frame format flags of the second flag byte: compressed, encrypted, grouped.
constexpr uint8_t kUnreadableFrame = 0x08 | 0x04 | 0x02;

// Copies at most `count` bytes, ending at the first NUL, and terminates.
void copy_field(char *field, size_t field_size, const uint8_t *text, size_t count)
{
    size_t length = std::min(count, field_size - 1);
    const void *nul = memchr(text, 0, length);
    if (nul)
        length = static_cast<const uint8_t *>(nul) - text;
    memcpy(field, text, length);
    field[length] = '\0';
}

bool read_at(FILE *file, uint64_t offset, uint8_t *buffer, size_t count)
{
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0 && fread(buffer, 1, count, file) == count;
}

void read_id3v1(tta_file_info &info, const uint8_t *block)
{
    if (memcmp(block, "TAG", 3) != 0)
        return;
    copy_field(info.tag_title, sizeof info.tag_title, block + 3, 30);
    copy_field(info.tag_artist, sizeof info.tag_artist, block + 33, 30);
    copy_field(info.tag_album, sizeof info.tag_album, block + 63, 30);
    copy_field(info.tag_year, sizeof info.tag_year, block + 93, 4);
    copy_field(info.tag_comment, sizeof info.tag_comment, block + 97, 28);
    // Tracks of 100 and above keep their first two digits.
    char track[4];
    snprintf(track, sizeof track, "%02d", block[126]);
    copy_field(info.tag_track, sizeof info.tag_track, reinterpret_cast<const uint8_t *>(track), 2);
    uint32_t genre = block[127];
    if (genre >= id3v1::kGenreCount)
        genre = kGenreOther;
    if (genre != 0)
        snprintf(info.tag_genre, sizeof info.tag_genre, "%s", id3v1::genre_name(genre));
    info.tag_found |= kFoundId3v1;
}

// A frame the reader keeps: where its text goes and how much of it.
struct TextFrame {
    char id[5];
    size_t field_offset;
    size_t field_size;
    size_t max_chars;
};

constexpr TextFrame kTextFrames[] = {
    {"TIT2", offsetof(tta_file_info, tag_title), sizeof tta_file_info::tag_title, 1023},
    {"TPE1", offsetof(tta_file_info, tag_artist), sizeof tta_file_info::tag_artist, 1023},
    {"TALB", offsetof(tta_file_info, tag_album), sizeof tta_file_info::tag_album, 1023},
    {"TRCK", offsetof(tta_file_info, tag_track), sizeof tta_file_info::tag_track, 2},
    {"TYER", offsetof(tta_file_info, tag_year), sizeof tta_file_info::tag_year, 4},
    {"TCON", offsetof(tta_file_info, tag_genre), sizeof tta_file_info::tag_genre, 255},
    {"COMM", offsetof(tta_file_info, tag_comment), sizeof tta_file_info::tag_comment, 1023},
};

// A big-endian size, 0 when the top bit of its first byte is set.
uint32_t plain_size(const uint8_t *bytes)
{
    bytes::ByteReader reader(bytes, 4);
    uint32_t size = reader.be32();
    return size & 0x80000000u ? 0 : size;
}

uint32_t synchsafe_size(const uint8_t *bytes)
{
    return uint32_t{bytes[0] & 0x7Fu} << 21 | uint32_t{bytes[1] & 0x7Fu} << 14 | uint32_t{bytes[2] & 0x7Fu} << 7 |
           (bytes[3] & 0x7Fu);
}

// The text of one kept frame's data: one encoding byte (ISO-8859-1 or
// UTF-8 only), for COMM a language code and a description, then the text.
void read_text_frame(tta_file_info &info, const TextFrame &kind, const uint8_t *data, size_t size)
{
    if (size < 1 || (data[0] != 0 && data[0] != 3))
        return;
    const uint8_t *text = data + 1;
    size_t length = size - 1;
    if (memcmp(kind.id, "COMM", 4) == 0) {
        if (size < 5)
            return;
        // An empty description is skipped; a non-empty one is what shows.
        text = data + 4;
        length = size - 4;
        if (text[0] == 0) {
            ++text;
            --length;
        }
    }
    char *field = reinterpret_cast<char *>(&info) + kind.field_offset;
    copy_field(field, kind.field_size, text, std::min(length, kind.max_chars));
}

void walk_frames(tta_file_info &info, const uint8_t *body, size_t body_size, uint32_t major, uint8_t flags)
{
    size_t offset = 0;
    if (flags & kExtendedHeader)
        offset = body_size >= 4 ? plain_size(body) : body_size;
    // A frame whose header or data would reach past the body ends the walk.
    while (offset < body_size && body_size - offset >= kFrameHeaderBytes) {
        const uint8_t *header = body + offset;
        uint32_t size = major >= 4 ? synchsafe_size(header + 4) : plain_size(header + 4);
        if (size > body_size - offset - kFrameHeaderBytes)
            break;
        const uint8_t *data = header + kFrameHeaderBytes;
        for (const TextFrame &kind : kTextFrames) {
            if (memcmp(header, kind.id, 4) == 0 && !(header[9] & kUnreadableFrame))
                read_text_frame(info, kind, data, size);
        }
        offset += kFrameHeaderBytes + size;
    }
    info.tag_found |= kFoundId3v2;
}

// Reads the body (no more of it than the file holds) and walks its frames.
// False when none of it can be read.
bool read_id3v2_body(tta_file_info &info, uint32_t body_size, uint32_t major, uint8_t flags)
{
    uint64_t in_file = info.file_size - id3v2::kHeaderBytes;
    auto readable = static_cast<size_t>(std::min<uint64_t>(body_size, in_file));
    if (readable == 0)
        return body_size == 0;
    auto *body = static_cast<uint8_t *>(IExec->AllocVec(static_cast<uint32_t>(readable), MEMF_PRIVATE));
    if (!body) {
        info.error_state = TTA_ERR_MEMORY;
        return true;
    }
    size_t got = fread(body, 1, readable, info.stream_file);
    if (got > 0)
        walk_frames(info, body, got, major, flags);
    IExec->FreeVec(body);
    return got > 0;
}

}  // namespace

int tta_read_tags(tta_file_info &info)
{
    FILE *file = info.stream_file;
    // A file shorter than the block has none.
    if (info.file_size >= kId3v1Bytes) {
        uint8_t block[kId3v1Bytes];
        if (!read_at(file, info.file_size - kId3v1Bytes, block, sizeof block)) {
            info.error_state = TTA_ERR_READ;
            return -1;
        }
        read_id3v1(info, block);
    }

    uint8_t header[id3v2::kHeaderBytes];
    if (!read_at(file, 0, header, sizeof header)) {
        info.error_state = TTA_ERR_READ;
        return -1;
    }
    if (memcmp(header, "ID3", 3) != 0) {
        if (fseeko(file, 0, SEEK_SET) != 0) {
            info.error_state = TTA_ERR_READ;
            return -1;
        }
        info.audio_offset = 0;
        return 0;
    }
    if (header[6] & 0x80) {
        info.error_state = TTA_ERR_FILE;
        return -1;
    }
    uint32_t major = header[3];
    uint8_t flags = header[5];
    uint32_t body_size = synchsafe_size(header + 6);
    // Unsynchronised, experimental and pre-2.3 tags are skipped unread.
    bool readable = !(flags & (kUnsynchronised | kExperimental)) && major >= 3;
    if (readable && !read_id3v2_body(info, body_size, major, flags)) {
        info.error_state = TTA_ERR_READ;
        return -1;
    }
    info.id3v2_length = static_cast<uint32_t>(id3v2::tag_length(header, sizeof header));
    info.audio_offset = info.id3v2_length;
    // Where the audio would be past the end, the header read fails instead.
    fseeko(file, info.audio_offset, SEEK_SET);
    return 0;
}

}  // namespace zb::tta
