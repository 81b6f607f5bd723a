// The records of an open AU stream and its table of encodings. The header's
// fields are read big-endian into native numbers at open.
#ifndef PLUGINS_AU_AU_CODEC_H
#define PLUGINS_AU_AU_CODEC_H

#include <cstdint>

#include "bytes/byte_reader.h"
#include "container/container_stream.h"

struct au_header {
    uint32_t data_offset;  // at least 24 once opened
    uint64_t data_size;    // from the file size where it is known
    uint64_t stated_size;  // the header's data size where the file holds less, else 0
    uint32_t encoding;
    uint32_t sample_rate;
    uint32_t channels;
};

struct au_private;

// Set-up: sets `bytes_per_sample`, `block_bytes` and `samples_per_block`.
using au_init_fn = void (*)(au_private *record);
// Converts `count` frames from `input` to interleaved native int16_t
// samples at `output` and returns `count`.
using au_decode_fn = uint32_t (*)(const uint8_t *input, uint32_t count, int16_t *output, const au_private *record);

// One row of the encoding table; a row with `encoding` 0 ends it.
struct au_codec {
    uint32_t encoding;
    au_init_fn init;
    au_decode_fn decode;
};

extern const au_codec au_codecs[];

// The stream's record, kept at `plugin_data` while the stream is open.
struct au_private {
    au_header header;
    uint32_t bytes_per_sample;   // of one coded sample
    uint32_t block_bytes;        // of one coded frame
    uint32_t samples_per_block;  // 1
    au_decode_fn decode;
    zb::container::ContainerStream stream;  // the frames behind `data_offset`
};

#endif
