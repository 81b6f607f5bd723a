// An Interplay ACM stream: the 14-byte header, the bit stream of blocks read
// through four source callbacks, and the decoder's state. Blocks are
// unpacked column by column (acm_unpack.cpp), turned into samples by the
// inverse transform (acm_transform.cpp) and delivered and positioned by
// acm_read.cpp. Nothing of a stream is shared with another.
#ifndef PLUGINS_ACM_ACM_STREAM_H
#define PLUGINS_ACM_ACM_STREAM_H

#include <cstdint>

#include "bits/lsb_bit_reader.h"

namespace zb::acm {

// The source callbacks; `source` is what acm_open_stream was given.
struct acm_io {
    // Up to `count` items of `size` bytes into `buffer`: items read, 0 at the
    // end, negative on error.
    int32_t (*read)(void *buffer, int32_t size, int32_t count, void *source);
    // Mode -1 from the beginning, 0 from the current position, 1 from the
    // end; negative on failure. May be null.
    int32_t (*seek)(void *source, int32_t offset, int32_t mode);
    // Releases the source. May be null.
    int32_t (*close)(void *source);
    // The current position in bytes, -1 when unknown. May be null.
    int32_t (*length)(void *source);
};

// Result codes.
enum : int32_t {
    ACM_OK = 0,
    ACM_BLOCK = 1,         // a block was decoded
    ACM_ERR_DATA = -1,     // no memory, a failed read, an invalid filler or packed field
    ACM_ERR_END = -2,      // the data ended where a block was due
    ACM_ERR_NOT_ACM = -3,  // a header field failed to read or broke its rule
};

constexpr int32_t kHeaderBytes = 14;
constexpr uint32_t kStreamId = 0x032897;

struct acm_stream;

// Where the bit reader takes its bytes: the input buffer, refilled through
// the read callback. A failed read ends the data and stays failed until the
// stream moves back.
struct acm_input {
    acm_stream *stream;
    bool failed;
    bool next_run(const uint8_t *&begin, const uint8_t *&end);
};

struct acm_stream {
    // The stream's description.
    uint32_t num_channels;
    uint32_t sample_rate;
    uint32_t stream_id;
    uint32_t format_version;
    uint32_t transform_level;
    uint32_t column_count;
    uint32_t row_count;
    uint32_t value_count;

    void *source;
    acm_io io;
    int64_t file_length;  // bytes, -1 when not available

    uint8_t *in_buf;
    uint32_t in_capacity;
    // Past the end of the data the reader gives 0 bits: encoders leave out
    // the trailing zero bits of the last block.
    bits::LsbBitReader<acm_input> bits;

    uint32_t block_values;  // column_count x row_count
    uint32_t carry_len;     // 2 x column_count - 2
    int32_t *block;
    uint32_t *carry;       // what the transform carries from sub-block to sub-block
    int32_t *scale_table;  // 65536 entries, cleared at open
    int32_t *scale_mid;    // entry 32768: entry k of the scale table is scale_mid[k]
    // Entries -table_range to table_range - 1 hold k x table_scale: a block
    // with that scale rebuilds only what lies beyond.
    uint32_t table_scale;
    int32_t table_range;

    bool block_ready;     // the block holds values not yet taken
    uint64_t values_out;  // values taken from blocks since the start, all channels counted
    uint32_t block_out;   // values of the current block taken
    // The values of a frame begun at the end of the last block, waiting for
    // the rest of the frame in the next one.
    int32_t *pending;
    uint32_t pending_count;
};

// Opens a stream over `io`: ACM_OK and the stream in *result, or a negative
// code (the source then stays the caller's).
int32_t acm_open_stream(acm_stream **result, void *source, const acm_io &io);
// Closes the source (when there is a close callback) and frees everything;
// null: nothing.
void acm_close_stream(acm_stream *stream);

// The next n bits (1 to 24), first bit lowest; 0 bits past the end of the
// data; -1 when the source fails.
int32_t acm_get_bits(acm_stream *stream, uint32_t n);
// Whether at least n bits of data (not of the padding past its end) lie
// ahead; false too when the source fails.
bool acm_data_ahead(acm_stream *stream, uint32_t n);

// Reads and unpacks the next block and runs the inverse transform over it:
// ACM_BLOCK or a negative code.
int32_t acm_decode_block(acm_stream *stream);

// Queries, in 64 bits.
inline uint64_t acm_total_frames(const acm_stream *s) { return s->value_count / s->num_channels; }
inline uint64_t acm_frame_position(const acm_stream *s) { return (s->values_out - s->pending_count) / s->num_channels; }
// Whole tenths of a second, truncated, in milliseconds; 0 for a rate of 0.
uint64_t acm_frames_to_ms(const acm_stream *stream, uint64_t frames);
// Bits per second: 13000 when the file's length is not known; the length
// over the whole seconds of the stream, or over its exact length when it is
// shorter than a second; 0 for a stream without frames or rate.
uint64_t acm_bit_rate(const acm_stream *stream);

}  // namespace zb::acm

#endif
