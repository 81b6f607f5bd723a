#include "acm_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "frame/memory.h"

namespace zb::acm {
namespace {

constexpr uint32_t kInputCapacity = 65536;
constexpr uint32_t kScaleEntries = 65536;
// Far beyond what an encoder makes (2048 values is usual); a header asking
// for more is refused before anything is sized from it.
constexpr uint64_t kMaxBlockValues = 1u << 16;
// The fewest bits a block can take: its range and scale, and a filler code
// per column.
constexpr uint64_t kBlockHeaderBits = 4 + 16;
constexpr uint64_t kFillerCodeBits = 5;

void free_buffers(acm_stream *s)
{
    free_vec(s->in_buf);
    free_vec(s->block);
    free_vec(s->carry);
    free_vec(s->scale_table);
    free_vec(s->pending);
    free_vec(s);
}

int32_t fail_open(acm_stream *s, int32_t code)
{
    s->source = nullptr;  // the caller still owns it
    free_buffers(s);
    return code;
}

// The most values that the data behind the header can hold: a block takes
// at least its range, scale and filler codes, and holds block_values values.
// A header that claims more (a cut file) plays what the file can hold.
uint64_t values_the_file_can_hold(const acm_stream *s)
{
    if (s->file_length < 0)
        return UINT32_MAX;
    uint64_t data_bits = s->file_length > kHeaderBytes ? uint64_t(s->file_length - kHeaderBytes) * 8 : 0;
    uint64_t blocks = data_bits / (kBlockHeaderBits + kFillerCodeBits * s->column_count) + 1;
    return blocks * s->block_values;
}

}  // namespace

bool acm_input::next_run(const uint8_t *&begin, const uint8_t *&end)
{
    acm_stream *s = stream;
    int32_t got = s->io.read ? s->io.read(s->in_buf, 1, static_cast<int32_t>(s->in_capacity), s->source) : 0;
    failed = got < 0;
    if (got <= 0)
        return false;
    begin = s->in_buf;
    end = s->in_buf + std::min(static_cast<uint32_t>(got), s->in_capacity);
    return true;
}

int32_t acm_get_bits(acm_stream *s, uint32_t n)
{
    uint32_t value = s->bits.take(n);
    return s->bits.source().failed ? -1 : static_cast<int32_t>(value);
}

bool acm_data_ahead(acm_stream *s, uint32_t n) { return s->bits.data_ahead(n); }

int32_t acm_open_stream(acm_stream **result, void *source, const acm_io &io)
{
    void *memory = alloc_vec(sizeof(acm_stream));
    if (!memory)
        return ACM_ERR_DATA;
    auto *s = new (memory) acm_stream{};
    s->bits = bits::LsbBitReader<acm_input>(acm_input{s, false});
    s->source = source;
    s->io = io;
    s->file_length = -1;
    if (io.length && io.seek) {
        io.seek(source, 0, 1);
        s->file_length = io.length(source);
        io.seek(source, 0, -1);
    }
    s->in_capacity = kInputCapacity;
    s->in_buf = static_cast<uint8_t *>(alloc_vec(kInputCapacity));
    if (!s->in_buf)
        return fail_open(s, ACM_ERR_DATA);

    // A header field that is not all data fails like one that breaks its rule.
    auto field = [s](uint32_t bits) { return acm_data_ahead(s, bits) ? acm_get_bits(s, bits) : -1; };
    int32_t id = field(24);
    int32_t version = field(8);
    int32_t count_low = field(16);
    int32_t count_high = field(16);
    int32_t channels = field(16);
    int32_t rate = field(16);
    int32_t level = field(4);
    int32_t rows = field(12);
    if (rows < 0 || static_cast<uint32_t>(id) != kStreamId || version != 1 || (count_low == 0 && count_high == 0) ||
        channels == 0)
        return fail_open(s, ACM_ERR_NOT_ACM);
    s->stream_id = kStreamId;
    s->format_version = 1;
    s->value_count = static_cast<uint32_t>(count_low) | static_cast<uint32_t>(count_high) << 16;
    s->num_channels = static_cast<uint32_t>(channels);
    s->sample_rate = static_cast<uint32_t>(rate);
    s->transform_level = static_cast<uint32_t>(level);
    s->row_count = static_cast<uint32_t>(rows);
    s->column_count = 1u << level;
    s->carry_len = 2 * s->column_count - 2;
    uint64_t block_values = uint64_t{s->column_count} * s->row_count;
    if (block_values > kMaxBlockValues)
        return fail_open(s, ACM_ERR_NOT_ACM);
    s->block_values = static_cast<uint32_t>(block_values);
    s->value_count = static_cast<uint32_t>(std::min<uint64_t>(s->value_count, values_the_file_can_hold(s)));

    // Every table cleared: no stale value reaches the transform.
    s->block = static_cast<int32_t *>(alloc_vec(s->block_values * sizeof(int32_t), true));
    s->carry = static_cast<uint32_t *>(alloc_vec(s->carry_len * sizeof(uint32_t), true));
    s->scale_table = static_cast<int32_t *>(alloc_vec(kScaleEntries * sizeof(int32_t), true));
    s->pending = static_cast<int32_t *>(alloc_vec(s->num_channels * sizeof(int32_t), true));
    if (!s->block || !s->carry || !s->scale_table || !s->pending)
        return fail_open(s, ACM_ERR_DATA);
    s->scale_mid = s->scale_table + kScaleEntries / 2;
    s->table_scale = 0;  // the cleared table: every entry k x 0
    s->table_range = kScaleEntries / 2;
    *result = s;
    return ACM_OK;
}

void acm_close_stream(acm_stream *s)
{
    if (!s)
        return;
    if (s->source && s->io.close)
        s->io.close(s->source);
    free_buffers(s);
}

uint64_t acm_frames_to_ms(const acm_stream *s, uint64_t frames)
{
    return s->sample_rate ? frames * 10 / s->sample_rate * 100 : 0;
}

uint64_t acm_bit_rate(const acm_stream *s)
{
    constexpr uint64_t kUnknownLength = 13000;
    if (s->file_length < 0)
        return kUnknownLength;
    uint64_t frames = acm_total_frames(s);
    if (frames == 0 || s->sample_rate == 0)
        return 0;
    auto bytes = static_cast<uint64_t>(s->file_length);
    uint64_t seconds = frames / s->sample_rate;
    return seconds ? bytes / seconds * 8 : bytes * 8 * s->sample_rate / frames;
}

}  // namespace zb::acm
