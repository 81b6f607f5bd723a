// Block unpacking: the range and scale of a block, then each column filled
// by the filler that its 5-bit code chooses. Fillers store scale-table
// entries, never raw numbers.
#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>

#include "acm_stream.h"
#include "acm_transform.h"

namespace zb::acm {
namespace {

constexpr int32_t kIdx1[] = {-1, 1};
constexpr int32_t kIdx2[] = {-2, -1, 1, 2};
constexpr int32_t kIdx3[] = {-3, -2, 2, 3};
constexpr int32_t kIdx4[] = {-4, -3, -2, -1, 1, 2, 3, 4};

// The packed codes' digits, stored as nibbles: entry 9a + 3b + c of the
// base-3 table is a x 256 + b x 16 + c, and likewise for base 5 and 11.
template <int Base, int Digits>
constexpr auto packed_table()
{
    constexpr int kSize = Digits == 3 ? Base * Base * Base : Base * Base;
    std::array<int32_t, kSize> table{};
    for (int n = 0; n < kSize; ++n) {
        int32_t entry = 0;
        for (int d = 0, rest = n; d < Digits; ++d, rest /= Base)
            entry |= (rest % Base) << (4 * d);
        table[n] = entry;
    }
    return table;
}
constexpr auto kTable3 = packed_table<3, 3>();
constexpr auto kTable5 = packed_table<5, 3>();
constexpr auto kTable11 = packed_table<11, 2>();

// Writes one column, a row at a time.
class Column {
public:
    Column(acm_stream *s, uint32_t column) : s_(s), at_(s->block + column) {}

    bool done() const { return row_ == s_->row_count; }
    void put(int32_t index)
    {
        *at_ = s_->scale_mid[index];
        at_ += s_->column_count;
        ++row_;
    }
    // A symbol of two zero rows writes one when one is left.
    void zeros(int count)
    {
        for (int i = 0; i < count && !done(); ++i)
            put(0);
    }
    // The digits of a packed symbol; those past the last row are dropped.
    void digits(int32_t entry, int count, int32_t offset)
    {
        for (int d = 0; d < count && !done(); ++d)
            put(((entry >> (4 * d)) & 15) - offset);
    }

private:
    acm_stream *s_;
    int32_t *at_;
    uint32_t row_ = 0;
};

int32_t fill_zero(acm_stream *s, uint32_t, uint32_t column)
{
    Column out(s, column);
    out.zeros(static_cast<int>(s->row_count));
    return ACM_BLOCK;
}

int32_t fill_bad(acm_stream *, uint32_t, uint32_t) { return ACM_ERR_DATA; }

int32_t fill_linear(acm_stream *s, uint32_t code, uint32_t column)
{
    const int32_t middle = 1 << (code - 1);
    for (Column out(s, column); !out.done();) {
        int32_t v = acm_get_bits(s, code);
        if (v < 0)
            return ACM_ERR_DATA;
        out.put(v - middle);
    }
    return ACM_BLOCK;
}

// The group codes (17, 20, 23, 26): 0 two zero rows, 1 0 one zero row,
// 1 1 then the code's own symbol. The single codes (18, 21, 24, 27): 0 one
// zero row, 1 then the symbol.
template <bool Group, typename Symbol>
int32_t fill_escaped(acm_stream *s, uint32_t column, Symbol symbol)
{
    for (Column out(s, column); !out.done();) {
        int32_t first = acm_get_bits(s, 1);
        if (first < 0)
            return ACM_ERR_DATA;
        if (first == 0) {
            out.zeros(Group ? 2 : 1);
            continue;
        }
        if (Group) {
            int32_t second = acm_get_bits(s, 1);
            if (second < 0)
                return ACM_ERR_DATA;
            if (second == 0) {
                out.zeros(1);
                continue;
            }
        }
        int32_t index = symbol();
        if (index == INT32_MIN)
            return ACM_ERR_DATA;
        out.put(index);
    }
    return ACM_BLOCK;
}

// A field of `bits` bits indexing `list`; INT32_MIN when the data end.
template <std::size_t N>
int32_t listed(acm_stream *s, uint32_t bits, const int32_t (&list)[N])
{
    int32_t f = acm_get_bits(s, bits);
    return f < 0 ? INT32_MIN : list[f];
}

// Codes 23 and 24: 0 then a 1-bit field into idx1, 1 then a 2-bit field
// into idx3.
int32_t idx1_or_idx3(acm_stream *s)
{
    int32_t which = acm_get_bits(s, 1);
    if (which < 0)
        return INT32_MIN;
    return which == 0 ? listed(s, 1, kIdx1) : listed(s, 2, kIdx3);
}

int32_t fill_17(acm_stream *s, uint32_t, uint32_t c)
{
    return fill_escaped<true>(s, c, [s] { return listed(s, 1, kIdx1); });
}
int32_t fill_18(acm_stream *s, uint32_t, uint32_t c)
{
    return fill_escaped<false>(s, c, [s] { return listed(s, 1, kIdx1); });
}
int32_t fill_20(acm_stream *s, uint32_t, uint32_t c)
{
    return fill_escaped<true>(s, c, [s] { return listed(s, 2, kIdx2); });
}
int32_t fill_21(acm_stream *s, uint32_t, uint32_t c)
{
    return fill_escaped<false>(s, c, [s] { return listed(s, 2, kIdx2); });
}
int32_t fill_23(acm_stream *s, uint32_t, uint32_t c)
{
    return fill_escaped<true>(s, c, [s] { return idx1_or_idx3(s); });
}
int32_t fill_24(acm_stream *s, uint32_t, uint32_t c)
{
    return fill_escaped<false>(s, c, [s] { return idx1_or_idx3(s); });
}
int32_t fill_26(acm_stream *s, uint32_t, uint32_t c)
{
    return fill_escaped<true>(s, c, [s] { return listed(s, 3, kIdx4); });
}
int32_t fill_27(acm_stream *s, uint32_t, uint32_t c)
{
    return fill_escaped<false>(s, c, [s] { return listed(s, 3, kIdx4); });
}

// The packed codes (19, 22, 29): one field gives several rows' digits. A
// field past its table fails the block: nothing is read outside a table.
template <std::size_t N>
int32_t fill_packed(acm_stream *s, uint32_t column, uint32_t bits, const std::array<int32_t, N> &table, int digits,
                    int32_t offset)
{
    for (Column out(s, column); !out.done();) {
        int32_t n = acm_get_bits(s, bits);
        if (n < 0 || static_cast<size_t>(n) >= N)
            return ACM_ERR_DATA;
        out.digits(table[n], digits, offset);
    }
    return ACM_BLOCK;
}

int32_t fill_19(acm_stream *s, uint32_t, uint32_t c) { return fill_packed(s, c, 5, kTable3, 3, 1); }
int32_t fill_22(acm_stream *s, uint32_t, uint32_t c) { return fill_packed(s, c, 7, kTable5, 3, 2); }
int32_t fill_29(acm_stream *s, uint32_t, uint32_t c) { return fill_packed(s, c, 7, kTable11, 2, 5); }

using Filler = int32_t (*)(acm_stream *, uint32_t code, uint32_t column);

constexpr Filler kFillers[32] = {
    fill_zero,   fill_bad,    fill_bad,    fill_linear, fill_linear, fill_linear, fill_linear, fill_linear,
    fill_linear, fill_linear, fill_linear, fill_linear, fill_linear, fill_linear, fill_linear, fill_linear,
    fill_linear, fill_17,     fill_18,     fill_19,     fill_20,     fill_21,     fill_22,     fill_23,
    fill_24,     fill_bad,    fill_26,     fill_27,     fill_bad,    fill_29,     fill_bad,    fill_bad,
};

}  // namespace

int32_t acm_decode_block(acm_stream *s)
{
    s->block_ready = false;
    s->block_out = 0;
    // A block begins only where its range and scale are data.
    if (!acm_data_ahead(s, 20))
        return s->bits.source().failed ? ACM_ERR_DATA : ACM_ERR_END;
    int32_t range_bits = acm_get_bits(s, 4);
    int32_t scale = acm_get_bits(s, 16);
    if (range_bits < 0 || scale < 0)
        return ACM_ERR_DATA;
    // Entries outside the block's range keep what earlier blocks stored;
    // entries that already hold this scale's products are not written again.
    const int32_t range = 1 << range_bits;
    const auto factor = static_cast<uint32_t>(scale);
    if (factor != s->table_scale || range > s->table_range) {
        const int32_t from = factor == s->table_scale ? s->table_range : 0;
        for (int32_t k = from; k < range; ++k) {
            s->scale_mid[k] = static_cast<int32_t>(static_cast<uint32_t>(k) * factor);
            s->scale_mid[-k - 1] = static_cast<int32_t>(static_cast<uint32_t>(-k - 1) * factor);
        }
        s->table_range = factor == s->table_scale ? std::max(range, s->table_range) : range;
        s->table_scale = factor;
    }
    for (uint32_t c = 0; c < s->column_count; ++c) {
        int32_t code = acm_get_bits(s, 5);
        if (code < 0)
            return ACM_ERR_DATA;
        int32_t filled = kFillers[code](s, static_cast<uint32_t>(code), c);
        if (filled < 0)
            return filled;
    }
    if (s->transform_level > 0)
        acm_inverse_transform(s);
    s->block_ready = true;
    return ACM_BLOCK;
}

}  // namespace zb::acm
