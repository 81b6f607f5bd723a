#include "lh5/lh5_decoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace zb::lh5 {

namespace {

constexpr uint32_t kWindowSize = 8192;
constexpr int kMaxCodeLength = 16;
constexpr unsigned kSymbolCount = 510;   // 256 literals and match lengths 3 to 256
constexpr unsigned kPreCodeCount = 19;   // the code that sends the symbol code lengths
constexpr unsigned kPositionCount = 14;  // distance classes
constexpr unsigned kPreCodeSpecial = 3;  // after the third pre-code length, a 2-bit run of zeros
constexpr unsigned kMatchOffset = 253;   // symbol 256 is a match of 3 bytes

// The stream most significant bit first. `bits_` holds the next 25 to 32
// bits left-aligned; input past the end reads as zero bytes, and once any
// of those is consumed the reader is exhausted.
class BitReader {
public:
    BitReader(const uint8_t *data, size_t size) : next_(data), end_(data + size) { refill(); }

    uint32_t peek(int n) const { return bits_ >> (32 - n); }  // 1 <= n <= 16
    bool bit(int position) const { return bits_ >> position & 1; }
    void skip(int n)  // 0 <= n <= 16
    {
        bits_ <<= n;
        count_ -= n;
        refill();
    }
    uint32_t get(int n)  // 1 <= n <= 16
    {
        uint32_t value = peek(n);
        skip(n);
        return value;
    }
    // Whether a bit from past the end was consumed (looking ahead is not).
    bool exhausted() const { return past_end_bits_ > count_; }

private:
    void refill()
    {
        while (count_ <= 24) {
            uint32_t byte = 0;
            if (next_ < end_)
                byte = *next_++;
            else
                past_end_bits_ += 8;
            bits_ |= byte << (24 - count_);
            count_ += 8;
        }
    }

    const uint8_t *next_;
    const uint8_t *end_;
    uint32_t bits_ = 0;
    int count_ = 0;
    int past_end_bits_ = 0;  // of the bits buffered, the zeros at their end that the input did not hold
};

// A canonical Huffman code over `Symbols` symbols, decoded through a table
// indexed by the next `TableBits` bits; longer codes continue in a binary
// tree whose nodes are numbered from `Symbols` upwards.
template <unsigned Symbols, int TableBits>
class CanonicalCode {
public:
    std::array<uint8_t, Symbols> lengths{};

    // Every read gives `symbol` (below Symbols) and consumes no bits.
    void set_single(uint16_t symbol)
    {
        lengths.fill(0);
        table_.fill(symbol);
    }

    // Builds the decoder from `lengths` (each at most 16). False when the
    // lengths do not fill the code space exactly.
    bool build()
    {
        std::array<uint32_t, kMaxCodeLength + 1> count{};
        for (uint8_t length : lengths)
            ++count[length];
        std::array<uint32_t, kMaxCodeLength + 2> start{};
        for (int length = 1; length <= kMaxCodeLength; ++length)
            start[length + 1] = start[length] + (count[length] << (kMaxCodeLength - length));
        if (start[kMaxCodeLength + 1] != 1u << kMaxCodeLength)
            return false;

        // A complete code: every table entry is reached, and a full tree of k
        // leaves has k - 1 inner nodes, so the node arrays cannot overflow.
        constexpr int kJut = kMaxCodeLength - TableBits;
        table_.fill(kUnset);
        uint16_t next_node = Symbols;
        for (uint16_t symbol = 0; symbol < Symbols; ++symbol) {
            int length = lengths[symbol];
            if (length == 0)
                continue;
            uint32_t code = start[length];  // left-aligned in 16 bits
            start[length] += 1u << (kMaxCodeLength - length);
            if (length <= TableBits) {
                uint16_t *first = &table_[code >> kJut];
                std::fill(first, first + (1u << (TableBits - length)), symbol);
                continue;
            }
            uint16_t *slot = &table_[code >> kJut];
            for (int depth = TableBits; depth < length; ++depth) {
                if (*slot == kUnset) {
                    left_[next_node - Symbols] = right_[next_node - Symbols] = kUnset;
                    *slot = next_node++;
                }
                bool one = code >> (kMaxCodeLength - 1 - depth) & 1;
                slot = one ? &right_[*slot - Symbols] : &left_[*slot - Symbols];
            }
            *slot = symbol;
        }
        return true;
    }

    uint16_t decode(BitReader &in) const
    {
        uint16_t value = table_[in.peek(TableBits)];
        for (int position = 31 - TableBits; value >= Symbols; --position)
            value = in.bit(position) ? right_[value - Symbols] : left_[value - Symbols];
        in.skip(lengths[value]);
        return value;
    }

private:
    static constexpr uint16_t kUnset = 0xFFFF;
    std::array<uint16_t, 1u << TableBits> table_{};
    std::array<uint16_t, Symbols - 1> left_{};
    std::array<uint16_t, Symbols - 1> right_{};
};

}  // namespace

class Decoder::State {
public:
    State(const uint8_t *packed, size_t packed_size) : in_(packed, packed_size) {}

    const uint8_t *window() const { return window_.data(); }
    bool exhausted() const { return in_.exhausted(); }

    // Decodes `count` (at most 8192) bytes to the start of the window,
    // finishing a match left pending by the previous block first. False on a
    // bad table, at once.
    bool decode_block(uint32_t count)
    {
        uint32_t r = 0;
        copy_match(r, count);
        while (r < count) {
            uint16_t symbol;
            if (!next_symbol(symbol))
                return false;
            if (symbol < 256) {
                window_[r++] = static_cast<uint8_t>(symbol);
                continue;
            }
            copy_left_ = symbol - kMatchOffset;
            copy_from_ = (r - nextDistance() - 1) % kWindowSize;
            copy_match(r, count);
        }
        return true;
    }

private:
    void copy_match(uint32_t &r, uint32_t count)
    {
        for (; copy_left_ > 0 && r < count; --copy_left_) {
            window_[r++] = window_[copy_from_];
            copy_from_ = (copy_from_ + 1) % kWindowSize;
        }
    }

    bool next_symbol(uint16_t &symbol)
    {
        if (block_left_ == 0) {
            block_left_ = static_cast<uint16_t>(in_.get(16));
            if (!read_short_lengths(pre_code_, 5, kPreCodeSpecial) || !read_symbol_lengths() ||
                !read_short_lengths(positions_, 4, 0))
                return false;
        }
        --block_left_;  // a block count of 0 wraps to 65535, as a 16-bit counter does
        symbol = symbols_.decode(in_);
        return true;
    }

    uint32_t nextDistance()
    {
        uint32_t p = positions_.decode(in_);
        return p <= 1 ? p : (1u << (p - 1)) + in_.get(static_cast<int>(p - 1));
    }

    // The pre-code and the position code: a count, then each length in 3
    // bits, 7 and above continued in unary. `special` (0 for none) is the
    // index after which a 2-bit count of zero lengths follows.
    template <typename Code>
    bool read_short_lengths(Code &code, int count_bits, unsigned special)
    {
        constexpr unsigned kSymbols = std::tuple_size_v<decltype(code.lengths)>;
        static_assert(kSymbols >= kPreCodeSpecial + 3, "the zero run after the special index stays inside");
        unsigned n = in_.get(count_bits);
        if (n == 0) {
            unsigned only = in_.get(count_bits);
            if (only >= kSymbols)
                return false;
            code.set_single(static_cast<uint16_t>(only));
            return true;
        }
        if (n > kSymbols)
            return false;
        unsigned i = 0;
        while (i < n) {
            unsigned length = in_.peek(3);
            if (length == 7) {
                for (int position = 28; position >= 16 && in_.bit(position); --position)
                    ++length;
                if (length > kMaxCodeLength)
                    return false;
            }
            in_.skip(length < 7 ? 3 : static_cast<int>(length) - 3);
            code.lengths[i++] = static_cast<uint8_t>(length);
            if (i == special) {
                for (unsigned zeros = in_.get(2); zeros > 0; --zeros)
                    code.lengths[i++] = 0;
            }
        }
        std::fill(code.lengths.begin() + i, code.lengths.end(), 0);
        return code.build();
    }

    // The literal/length code: its lengths sent through the pre-code, with
    // runs of zero lengths.
    bool read_symbol_lengths()
    {
        unsigned n = in_.get(9);
        if (n == 0) {
            unsigned only = in_.get(9);
            if (only >= kSymbolCount)
                return false;
            symbols_.set_single(static_cast<uint16_t>(only));
            return true;
        }
        if (n > kSymbolCount)
            return false;
        unsigned i = 0;
        while (i < n) {
            unsigned c = pre_code_.decode(in_);
            if (c >= 3) {
                symbols_.lengths[i++] = static_cast<uint8_t>(c - 2);
                continue;
            }
            unsigned zeros = c == 0 ? 1 : c == 1 ? in_.get(4) + 3 : in_.get(9) + 20;
            if (zeros > kSymbolCount - i)
                return false;
            std::fill_n(symbols_.lengths.begin() + i, zeros, 0);
            i += zeros;
        }
        std::fill(symbols_.lengths.begin() + i, symbols_.lengths.end(), 0);
        return symbols_.build();
    }

    BitReader in_;
    uint16_t block_left_ = 0;  // symbols left in the current block
    uint32_t copy_left_ = 0;   // bytes of the current match still to copy
    uint32_t copy_from_ = 0;   // window index the match copies from
    CanonicalCode<kPreCodeCount, 8> pre_code_;
    CanonicalCode<kSymbolCount, 12> symbols_;
    CanonicalCode<kPositionCount, 8> positions_;
    // Starts zeroed: a distance that reaches before the first byte reads
    // zeros, whatever the memory held before.
    std::array<uint8_t, kWindowSize> window_{};
};

Result Decoder::unpack(const uint8_t *packed, size_t packed_size, uint8_t *out, size_t unpacked_size, void *workspace)
{
    static_assert(sizeof(State) <= kWorkspaceBytes, "the workspace holds the state");
    static_assert(alignof(State) <= alignof(std::max_align_t), "allocated memory is aligned for the state");
    if (!workspace)
        return Result::OutOfMemory;
    auto *state = new (workspace) State(packed, packed_size);
    Result result = Result::Ok;
    for (size_t done = 0; done < unpacked_size;) {
        auto count = static_cast<uint32_t>(std::min<size_t>(unpacked_size - done, kWindowSize));
        // A table read from past the end is bad because the input ended.
        bool decoded = state->decode_block(count);
        if (state->exhausted()) {
            result = Result::Truncated;
            break;
        }
        if (!decoded) {
            result = Result::BadTable;
            break;
        }
        std::memcpy(out + done, state->window(), count);
        done += count;
    }
    state->~State();
    return result;
}

}  // namespace zb::lh5
