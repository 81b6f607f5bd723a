// The records of an open WAVE stream and the contract every coding of the
// format-tag table keeps. The file's fields are read little-endian into
// native numbers once, at open; the chunk body stays as read (`body`) so
// that a coding's set-up can read its own extra fields from it.
#ifndef PLUGINS_WAVE_WAV_CODEC_H
#define PLUGINS_WAVE_WAV_CODEC_H

#include <cstdint>

#include "bytes/byte_reader.h"
#include "container/container_stream.h"
#include "platform/dos.h"

// Results of a coding's `init`. The open refuses the file on any non-zero
// result alike.
enum : int {
    WAV_INIT_OK = 0,
    WAV_INIT_UNUSABLE = 1,                     // the chunk's parameters cannot be played
    WAV_INIT_NO_MEMORY = ERROR_NO_FREE_STORE,  // 103
    WAV_INIT_NOT_IMPLEMENTED = 236,            // a variant the decoder does not support
};

// The "fmt " chunk.
struct wav_fmt {
    uint16_t format_tag;
    uint16_t channels;     // 1 or 2 once the open accepted the chunk
    uint32_t sample_rate;  // never 0 once the open accepted the chunk
    uint16_t block_align;  // bytes per coded block; a set-up may fix it
    uint16_t bits_per_sample;
    uint16_t extra_size;  // bytes the chunk really has behind byte 18 (the stored value is ignored)
    // The chunk body as read, little-endian: max(`fmt_size`, 18) bytes, the
    // bytes behind a 16-byte chunk cleared. Extra fields start at body + 18.
    const uint8_t *body;
};

struct wav_private;

// Set-up: checks the format chunk, sets `samples_per_block` (and
// `fmt->block_align` where the coding fixes it), may allocate `codec_state`
// and may choose `decode`. Returns one of the WAV_INIT_ results.
using wav_init_fn = int (*)(wav_private *record);

// Slice or block decoder: decodes `frames` frames from `input` to
// interleaved native int16_t samples at `*output`, advances `*output` past
// them and returns the frames decoded. A slice decoder gets `blocks` whole
// blocks of `fmt->block_align` bytes and `frames` <= blocks x
// `samples_per_block`. A block decoder gets one block (`blocks` 1) and
// 1 <= `frames` <= `samples_per_block`; fewer frames returned means the block
// was bad. Neither reads outside its blocks.
using wav_decode_fn = int (*)(wav_private *record, const wav_fmt *fmt, const uint8_t *input, int16_t **output,
                              uint32_t blocks, int frames);

// Releases `codec_state` (and clears it). A row without one has its state
// released with FreeVec.
using wav_free_fn = void (*)(wav_private *record);

// One row of the format-tag table; a row with `tag` 0 ends the table.
struct wav_codec {
    uint16_t tag;
    wav_init_fn init;
    wav_free_fn free;
    wav_decode_fn decode;        // the slice decoder, or NULL when `init` chooses it
    wav_decode_fn block_decode;  // the one-block decoder of a block coding, or NULL
};

extern const wav_codec wav_codecs[];

// The stream's record, kept at `plugin_data` while the stream is open.
struct wav_private {
    uint32_t fmt_size;  // size of the "fmt " chunk
    wav_fmt *fmt;
    uint32_t samples_per_block;  // frames per coded block, set by the coding's `init`
    void *codec_state;           // the coding's own state, or NULL
    wav_decode_fn decode;
    wav_decode_fn block_decode;
    wav_free_fn free_state;
    zb::container::ContainerStream stream;  // the "data" body's blocks
};

// The slice decoder of the block codings: hands each block of the slice to
// `record->block_decode` and stops at the first bad block.
int wav_decode_blocks(wav_private *record, const wav_fmt *fmt, const uint8_t *input, int16_t **output, uint32_t blocks,
                      int frames);

#endif
