#include "vtx_reader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "lh5_unpack.h"

namespace zb::vtx {
namespace {

constexpr size_t kFirstPackedBuffer = 40960;
constexpr uint32_t kFrameBytes = 14;

// Why a read came up short.
const char *read_error(FILE *file) { return feof(file) ? "end of file" : strerror(errno); }

// The file readers: 0 on success, 1 at the end of the file (or on a read
// error), with a message naming the reader.
template <typename Number>
int read_le(FILE *file, size_t size, const char *reader, Number *value)
{
    uint8_t bytes[4];
    if (fread(bytes, 1, size, file) != size) {
        fprintf(stderr, "libayemu: %s(): %s\n", reader, read_error(file));
        return 1;
    }
    uint32_t number = 0;
    for (size_t i = size; i-- > 0;)
        number = number << 8 | bytes[i];
    *value = static_cast<Number>(number);
    return 0;
}

int read_byte(FILE *file, int32_t *value) { return read_le(file, 1, "read_byte", value); }
int read_word16(FILE *file, int32_t *value) { return read_le(file, 2, "read_word16", value); }
int read_word32(FILE *file, uint32_t *value) { return read_le(file, 4, "read_word32", value); }

// A NUL-terminated text into a 256-byte field. A longer text keeps its
// first 255 characters and the rest is skipped up to its NUL, so that the
// texts after it and the packed data are read from their own places.
int read_NTstring(FILE *file, char text[kTextSize])
{
    size_t length = 0;
    for (;;) {
        int c = fgetc(file);
        if (c == EOF) {
            text[length] = '\0';
            fprintf(stderr, "libayemu: read_NTstring(): uninspected end of file!\n");
            return 1;
        }
        if (c == '\0')
            break;
        if (length < kTextSize - 1)
            text[length++] = static_cast<char>(c);
    }
    text[length] = '\0';
    return 0;
}

bool read_header(ayemu_song_t *tune)
{
    FILE *file = tune->file;
    return !read_byte(file, &tune->stereo) && !read_word16(file, &tune->loop) && !read_word32(file, &tune->chip_freq) &&
           !read_byte(file, &tune->player_freq) && !read_word16(file, &tune->year) &&
           !read_word32(file, &tune->regdata_size) && !read_NTstring(file, tune->title) &&
           !read_NTstring(file, tune->author) && !read_NTstring(file, tune->from) &&
           !read_NTstring(file, tune->tracker) && !read_NTstring(file, tune->comment);
}

void close_file(ayemu_song_t *tune)
{
    if (tune->file)
        fclose(tune->file);
    tune->file = nullptr;
}

// Everything from the current position to the end of the file, in a buffer
// that doubles as it fills; more than kMaxPackedSize bytes are refused.
uint8_t *read_rest(FILE *file, size_t *size)
{
    size_t capacity = kFirstPackedBuffer;
    size_t used = 0;
    auto *buffer = static_cast<uint8_t *>(malloc(capacity));
    while (buffer) {
        used += fread(buffer + used, 1, capacity - used, file);
        if (used < capacity)
            break;
        if (used > kMaxPackedSize) {
            fprintf(stderr, "ayemu_vtx_load_data: packed data is larger than %zu bytes\n", kMaxPackedSize);
            free(buffer);
            return nullptr;
        }
        capacity = std::min(capacity * 2, kMaxPackedSize + 1);
        auto *grown = static_cast<uint8_t *>(realloc(buffer, capacity));
        if (!grown)
            free(buffer);
        buffer = grown;
    }
    if (!buffer)
        fprintf(stderr, "ayemu_vtx_load_data: Packed data out of memory!\n");
    *size = used;
    return buffer;
}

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

const char *layout_name(int32_t stereo)
{
    static const char *const kNames[] = {"MONO", "ABC", "ACB", "BAC", "BCA", "CAB", "CBA"};
    // A layout above 6 plays as ABC, so it is shown as ABC.
    return stereo >= 0 && stereo <= 6 ? kNames[stereo] : "ABC";
}

}  // namespace

int ayemu_vtx_open(ayemu_song_t *tune, const char *path)
{
    tune->file = fopen(path, "rb");
    if (!tune->file) {
        fprintf(stderr, "ayemu_vtx_open: Cannot open file %s: %s\n", path, strerror(errno));
        return 0;
    }
    char tag[2];
    if (fread(tag, 1, 2, tune->file) != 2) {
        fprintf(stderr, "ayemu_vtx_open: Can't read from %s: %s\n", path, read_error(tune->file));
        close_file(tune);
        return 0;
    }
    tag[0] = static_cast<char>(tolower(static_cast<unsigned char>(tag[0])));
    tag[1] = static_cast<char>(tolower(static_cast<unsigned char>(tag[1])));
    if (memcmp(tag, "ay", 2) == 0) {
        tune->chip_type = 0;
    } else if (memcmp(tag, "ym", 2) == 0) {
        tune->chip_type = 1;
    } else {
        fprintf(stderr, "File %s is _not_ VORTEX format!\nIt not begins from AY or YM.\n", path);
        close_file(tune);
        return 0;
    }
    if (!read_header(tune)) {
        close_file(tune);
        return 0;
    }
    if (tune->regdata_size > kMaxRegdataSize) {
        fprintf(stderr, "ayemu_vtx_open: %s asks for %u bytes of register data, more than %u\n", path,
                tune->regdata_size, kMaxRegdataSize);
        close_file(tune);
        return 0;
    }
    return 1;
}

uint8_t *ayemu_vtx_load_data(ayemu_song_t *tune)
{
    if (!tune->file) {
        fprintf(stderr, "ayemu_vtx_load_data: tune file not open yet (do you call ayemu_vtx_open first?)\n");
        return nullptr;
    }
    size_t packed_size = 0;
    uint8_t *packed = read_rest(tune->file, &packed_size);
    if (!packed) {
        close_file(tune);
        return nullptr;
    }
    // One byte at least, so that an empty tune still gets its buffer.
    tune->regdata = static_cast<uint8_t *>(malloc(tune->regdata_size ? tune->regdata_size : 1));
    if (!tune->regdata) {
        fprintf(stderr, "ayemu_vtx_load_data: Can allocate %u bytes for unpack register data\n", tune->regdata_size);
        free(packed);
        return nullptr;
    }
    int unpacked = lh5_unpack(packed, tune->regdata, tune->regdata_size, static_cast<uint32_t>(packed_size));
    free(packed);
    tune->pos = 0;
    if (!unpacked) {
        free(tune->regdata);
        tune->regdata = nullptr;
    }
    return tune->regdata;
}

int ayemu_vtx_next_regs(ayemu_song_t *tune, uint8_t regs[14])
{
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
    char number[16];
    for (const char *p = format; *p; ++p) {
        if (*p != '%') {
            append_char(out, length, max, *p);
            continue;
        }
        if (!*++p)
            break;
        switch (*p) {
        case 't': append_text(out, length, max, tune->title); break;
        case 'a': append_text(out, length, max, tune->author); break;
        case 'f': append_text(out, length, max, tune->from); break;
        case 'T': append_text(out, length, max, tune->tracker); break;
        case 'C': append_text(out, length, max, tune->comment); break;
        case 'c': append_text(out, length, max, tune->chip_type == 1 ? "YM" : "AY"); break;
        case 's': append_text(out, length, max, layout_name(tune->stereo)); break;
        case 'l': append_text(out, length, max, tune->loop ? "looped" : "non-looped"); break;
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
        default: append_char(out, length, max, *p); break;
        }
    }
}

void ayemu_vtx_close(ayemu_song_t *tune)
{
    close_file(tune);
    free(tune->regdata);
    tune->regdata = nullptr;
    tune->pos = 0;
}

}  // namespace zb::vtx
