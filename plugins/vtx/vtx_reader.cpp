/*
 * Loads a VTX file into memory, parses its header, unpacks the register data and hands it out one
 * frame at a time. The calls go in order: ayemu_vtx_open leaves the file image and the packed
 * data's offset in the tune, ayemu_vtx_load_data trades that image for the unpacked registers, and
 * ayemu_vtx_next_regs walks them with the tune's frame counter. Null pointers in the tune mark
 * what is not loaded, and the later calls test them. ayemu_vtx_format_info only reads the header
 * fields, so it works from a successful open onwards.
 */
#include "vtx_reader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bytes/byte_reader.h"
#include "frame/memory.h"
#include "frame/plugin.h"
#include "lh5_unpack.h"
#include "vtx_messages.h"

namespace zb::vtx {
namespace {

constexpr size_t kFirstBuffer = 40960;
constexpr uint32_t kFrameBytes = 14;

// The whole file in the platform's memory, at most kMaxFileSize bytes, in
// a buffer that doubles as it fills. NULL (with a message) when it cannot be
// read whole.
uint8_t *read_file(FILE *file, const char *path, size_t *size)
{
    // A short read ends the loop, so a file of exactly 40960 bytes goes round once more with 81920
    // bytes of room and reads nothing further.
    size_t capacity = kFirstBuffer;
    size_t used = 0;
    auto *buffer = static_cast<uint8_t *>(alloc_vec(capacity));
    while (buffer) {
        used += fread(buffer + used, 1, capacity - used, file);
        if (used < capacity)
            break;
        if (used > kMaxFileSize) {
            vtx_message("ayemu_vtx_open: %s is larger than %zu bytes\n", zb::shown_name(path).c_str(), kMaxFileSize);
            free_vec(buffer);
            return nullptr;
        }
        // The one byte above the limit tells a file of exactly kMaxFileSize, which leaves that
        // byte unfilled and is accepted, from a larger one, which fills it and is refused on the
        // next pass.
        size_t grown_capacity = std::min(capacity * 2, kMaxFileSize + 1);
        auto *grown = static_cast<uint8_t *>(alloc_vec(grown_capacity));
        if (grown)
            memcpy(grown, buffer, used);
        // Also runs when the larger allocation failed; the buffer then becomes null, which ends
        // the loop and leads to the out of memory message.
        free_vec(buffer);
        buffer = grown;
        capacity = grown_capacity;
    }
    if (!buffer) {
        vtx_message("ayemu_vtx_open: %s: out of memory\n", zb::shown_name(path).c_str());
    } else if (ferror(file)) {
        vtx_message("ayemu_vtx_open: Can't read from %s: %s\n", zb::shown_name(path).c_str(), strerror(errno));
        free_vec(buffer);
        return nullptr;
    }
    *size = used;
    return buffer;
}

// A NUL-terminated text into a 256-byte field. A longer text keeps its
// first 255 characters and the rest is skipped up to its NUL, so that the
// texts after it and the packed data are read from their own places.
void read_text(bytes::ByteReader &reader, char text[kTextSize])
{
    const char *found = reader.text();
    // A missing text becomes an empty string, and one of 300 characters is cut to 255 to leave
    // room for the NUL.
    size_t length = found ? std::min(strlen(found), kTextSize - 1) : 0;
    if (found)
        memcpy(text, found, length);
    text[length] = '\0';
}

// The header after the two-byte tag, up to the packed data.
bool read_header(ayemu_song_t *tune, bytes::ByteReader &reader)
{
    // The reads must stay in file order, since each one starts where the last ended. These six
    // fields take 14 bytes, which puts the first text at offset 16 of the file.
    tune->stereo = static_cast<int32_t>(reader.u8());
    tune->loop = static_cast<int32_t>(reader.le16());
    tune->chip_freq = reader.le32();
    tune->player_freq = static_cast<int32_t>(reader.u8());
    tune->year = static_cast<int32_t>(reader.le16());
    tune->regdata_size = reader.le32();
    for (char *text : {tune->title, tune->author, tune->from, tune->tracker, tune->comment})
        read_text(reader, text);
    return reader.ok();
}

// The null image is what makes a second ayemu_vtx_load_data stop with a message instead of using
// freed memory.
void release_image(ayemu_song_t *tune)
{
    free_vec(tune->image);
    tune->image = nullptr;
    tune->image_size = 0;
    tune->packed_start = 0;
}

// Adds a piece whole or not at all. With max 8 and length 3, a piece of three characters is added
// and one of five is dropped, leaving the text as it was. Here and in append_char max must be at
// least 1, or max - 1 wraps round.
void append_text(char *out, size_t &length, size_t max, const char *piece)
{
    size_t piece_length = strlen(piece);
    if (length + piece_length < max - 1) {
        memcpy(out + length, piece, piece_length + 1);
        length += piece_length;
    }
}

void append_char(char *out, size_t &length, size_t max, char c)
{
    if (length < max - 1) {
        out[length++] = c;
        out[length] = '\0';
    }
}

// The names are indexed by layout number and must keep the order of the emulator's presets: 1 is
// ABC and 6 is CBA.
const char *layout_name(int32_t stereo)
{
    static const char *const kNames[] = {"MONO", "ABC", "ACB", "BAC", "BCA", "CAB", "CBA"};
    // A layout above 6 plays as ABC, so it is shown as ABC.
    return stereo >= 0 && stereo <= 6 ? kNames[stereo] : "ABC";
}

}  // namespace

int ayemu_vtx_open(ayemu_song_t *tune, const char *path)
{
    FILE *file = fopen(path, "rb");
    if (!file) {
        vtx_message("ayemu_vtx_open: Cannot open file %s: %s\n", zb::shown_name(path).c_str(), strerror(errno));
        return 0;
    }
    size_t size = 0;
    // The old pointer is overwritten without being freed, so a tune that is still open must go
    // through ayemu_vtx_close first.
    tune->image = read_file(file, path, &size);
    fclose(file);
    if (!tune->image)
        return 0;
    tune->image_size = static_cast<uint32_t>(size);

    bytes::ByteReader reader(tune->image, tune->image_size);
    const uint8_t *tag = reader.bytes(2);
    // Stays at two zero bytes when the reader gives no tag, which matches neither name, so such a
    // file is refused below.
    char lower[2] = {};
    for (int i = 0; tag && i < 2; ++i)
        lower[i] = static_cast<char>(tolower(tag[i]));
    if (memcmp(lower, "ay", 2) == 0) {
        tune->chip_type = 0;
    } else if (memcmp(lower, "ym", 2) == 0) {
        tune->chip_type = 1;
    } else {
        vtx_message("File %s is _not_ VORTEX format!\nIt not begins from AY or YM.\n", zb::shown_name(path).c_str());
        release_image(tune);
        return 0;
    }
    if (!read_header(tune, reader)) {
        vtx_message("ayemu_vtx_open: %s ends in its header\n", zb::shown_name(path).c_str());
        release_image(tune);
        return 0;
    }
    // Checked before ayemu_vtx_load_data allocates this many bytes, because the size comes
    // straight from the file.
    if (tune->regdata_size > kMaxRegdataSize) {
        vtx_message("ayemu_vtx_open: %s asks for %u bytes of register data, more than %u\n",
                    zb::shown_name(path).c_str(), tune->regdata_size, kMaxRegdataSize);
        release_image(tune);
        return 0;
    }
    tune->packed_start = static_cast<uint32_t>(reader.position());
    return 1;
}

uint8_t *ayemu_vtx_load_data(ayemu_song_t *tune)
{
    if (!tune->image) {
        vtx_message("ayemu_vtx_load_data: tune file not open yet (do you call ayemu_vtx_open first?)\n");
        return nullptr;
    }
    uint32_t packed_size = tune->image_size - tune->packed_start;
    // A separate limit is needed because a file may be up to twice kMaxPackedSize.
    if (packed_size > kMaxPackedSize) {
        vtx_message("ayemu_vtx_load_data: packed data is larger than %zu bytes\n", kMaxPackedSize);
        release_image(tune);
        return nullptr;
    }
    tune->regdata = static_cast<uint8_t *>(alloc_vec(tune->regdata_size));
    if (!tune->regdata) {
        vtx_message("ayemu_vtx_load_data: Can allocate %u bytes for unpack register data\n", tune->regdata_size);
        release_image(tune);
        return nullptr;
    }
    int unpacked = lh5_unpack(tune->image + tune->packed_start, tune->regdata, tune->regdata_size, packed_size);
    // The image goes whether or not unpacking worked, so after a failure the tune has to be opened
    // again.
    release_image(tune);
    tune->pos = 0;
    if (!unpacked) {
        free_vec(tune->regdata);
        tune->regdata = nullptr;
    }
    return tune->regdata;
}

int ayemu_vtx_next_regs(ayemu_song_t *tune, uint8_t regs[14])
{
    // Registers are stored one after another for the whole tune, so the frame count is also the
    // stride. With 28 bytes there are 2 frames, and register 3 of frame 1 is byte 1 + 3 x 2 = 7.
    // Bytes left over from the division are ignored, and fewer than 14 bytes give no frame at all.
    uint32_t frames = tune->regdata_size / kFrameBytes;
    if (!tune->regdata || tune->pos >= frames)
        return 0;
    for (uint32_t r = 0; r < kFrameBytes; ++r)
        regs[r] = tune->regdata[tune->pos + r * frames];
    ++tune->pos;
    return 1;
}

void ayemu_vtx_format_info(const ayemu_song_t *tune, char *out, size_t max, const char *format)
{
    if (max == 0)
        return;
    out[0] = '\0';
    if (!format)
        format = "%a - %t";
    size_t length = 0;
    // Long enough for the widest values: 10 digits unsigned, or 11 characters with a sign.
    char number[16];
    for (const char *p = format; *p; ++p) {
        if (*p != '%') {
            append_char(out, length, max, *p);
            continue;
        }
        // Steps to the single letter after the percent sign; a percent sign that ends the format
        // is dropped. "%c @ %PHZ" for a YM tune at 50 gives "YM @ 50HZ", as only the P belongs to
        // the code.
        if (!*++p)
            break;
        switch (*p) {
        case 't':
            append_text(out, length, max, tune->title);
            break;
        case 'a':
            append_text(out, length, max, tune->author);
            break;
        case 'f':
            append_text(out, length, max, tune->from);
            break;
        case 'T':
            append_text(out, length, max, tune->tracker);
            break;
        case 'C':
            append_text(out, length, max, tune->comment);
            break;
        case 'c':
            append_text(out, length, max, tune->chip_type == 1 ? "YM" : "AY");
            break;
        case 's':
            append_text(out, length, max, layout_name(tune->stereo));
            break;
        case 'l':
            append_text(out, length, max, tune->loop ? "looped" : "non-looped");
            break;
        case 'F':
            snprintf(number, sizeof number, "%u", tune->chip_freq);
            append_text(out, length, max, number);
            break;
        case 'P':
            snprintf(number, sizeof number, "%d", tune->player_freq);
            append_text(out, length, max, number);
            break;
        case 'y':
            snprintf(number, sizeof number, "%d", tune->year);
            append_text(out, length, max, number);
            break;
        default:
            append_char(out, length, max, *p);
            break;
        }
    }
}

// Clearing the pointers lets this run twice without freeing twice, and makes ayemu_vtx_next_regs
// return 0 afterwards.
void ayemu_vtx_close(ayemu_song_t *tune)
{
    release_image(tune);
    free_vec(tune->regdata);
    tune->regdata = nullptr;
    tune->pos = 0;
}

}  // namespace zb::vtx
