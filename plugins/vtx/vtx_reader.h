// The VTX reader: a header of chip settings and texts, then the register
// frames packed with -lh5-. The file is read whole into memory (through the
// platform's allocation) and parsed with the bounds-checked byte reader.
// Messages go to the debug output; the results say only whether it worked.
//
// File layout (little-endian): 0 "ay"/"ym" in any case, 2 stereo, 3 loop
// (16), 5 chip clock (32), 9 player rate, 10 year (16), 12 unpacked size
// (32), 16 title, author, from, tracker, comment (NUL-terminated), then the
// packed register data to the end of the file. The n = size / 14 frames are
// stored register-major: register r of frame f is byte f + r x n.
#ifndef PLUGINS_VTX_VTX_READER_H
#define PLUGINS_VTX_VTX_READER_H

#include <cstddef>
#include <cstdint>

namespace zb::vtx {

// Bounds on what a file may ask for: 16 MiB of register data is over six
// hours at 50 frames a second.
constexpr uint32_t kMaxRegdataSize = 16u << 20;
constexpr size_t kMaxPackedSize = 16u << 20;
// The texts before the packed data take at most this much more.
constexpr size_t kMaxFileSize = 2 * kMaxPackedSize;
constexpr size_t kTextSize = 256;  // 255 characters and the NUL

struct ayemu_song_t {
    uint8_t *image;  // the file, owned from ayemu_vtx_open until the data is loaded
    uint32_t image_size;
    uint32_t packed_start;  // where the packed register data begins in `image`
    int32_t chip_type;      // 0 "ay", 1 "ym"
    int32_t stereo;         // layout 0..6 (others play as ABC)
    int32_t loop;           // loop frame; only shown
    uint32_t chip_freq;     // Hz
    int32_t player_freq;    // frames per second
    int32_t year;
    char title[kTextSize];
    char author[kTextSize];
    char from[kTextSize];
    char tracker[kTextSize];
    char comment[kTextSize];
    uint32_t regdata_size;
    uint8_t *regdata;  // owned
    uint32_t pos;      // next frame
};

// Reads the file and its header and texts, and keeps the image for the
// packed data. 1 on success; 0 with nothing kept.
int ayemu_vtx_open(ayemu_song_t *tune, const char *path);
// Unpacks the register data and lets the image go; the data (owned by
// `tune`) or NULL.
uint8_t *ayemu_vtx_load_data(ayemu_song_t *tune);
// Copies the next frame's 14 registers: 1, or 0 after the last frame.
int ayemu_vtx_next_regs(ayemu_song_t *tune, uint8_t regs[14]);
// Builds a text into `out` (at most max - 1 characters and a NUL) from a
// format of %t title, %a author, %f from, %T tracker, %C comment, %c chip,
// %s layout name, %l looping, %F clock, %P player rate, %y year; "%" and any
// other character give that character. NULL means "%a - %t".
void ayemu_vtx_format_info(const ayemu_song_t *tune, char *out, size_t max, const char *format);
// Frees the image and the data; harmless when already closed.
void ayemu_vtx_close(ayemu_song_t *tune);

}  // namespace zb::vtx

#endif
