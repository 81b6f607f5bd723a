// A bit stream read least significant bit first: bytes in stream order, each
// from its lowest bit up; a field of n bits gets its first bit as its lowest.
// The bytes come from a source in runs. Past the source's end the reader
// gives 0 bits and counts them apart as padding, so the caller decides what
// the end means: data_ahead() tells data from padding.
#ifndef ZB_BITS_LSB_BIT_READER_H
#define ZB_BITS_LSB_BIT_READER_H

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "bytes/byte_reader.h"

namespace zb::bits {

// `Source` has `bool next_run(const uint8_t *&begin, const uint8_t *&end)`:
// it makes [begin, end) the next bytes of the stream (at least one) and
// returns true, or returns false at the end of the data; a source that fails
// keeps the failure for its owner and ends. It is asked only once the run
// before is taken whole, and never again after it ended, until restart().
template <class Source>
class LsbBitReader {
public:
    LsbBitReader() = default;
    explicit LsbBitReader(Source source) : source_(source) {}

    Source &source() { return source_; }
    const Source &source() const { return source_; }

    // Forgets the cached bits, the run and the end: the next bit is the
    // first of the source's next run.
    void restart()
    {
        pos_ = end_ = nullptr;
        cache_ = 0;
        count_ = padding_ = 0;
        ended_ = false;
    }

    // The next n bits (n at most 32).
    uint32_t take(uint32_t n)
    {
        fill(n);
        auto value = static_cast<uint32_t>(cache_ & ((uint64_t{1} << n) - 1));
        cache_ >>= n;
        count_ -= n;
        return value;
    }

    // A run of 1 bits ended by a 0 bit: the number of 1 bits.
    uint32_t unary()
    {
        uint32_t ones = 0;
        for (;;) {
            // The cache holds at most 63 bits: bit 63 stands in for a 0 bit
            // beyond them.
            auto run = static_cast<uint32_t>(__builtin_ctzll(~cache_ | uint64_t{1} << 63));
            if (run < count_) {
                cache_ >>= run + 1;
                count_ -= run + 1;
                return ones + run;
            }
            ones += count_;
            cache_ = 0;
            count_ = 0;
            fill(1);
        }
    }

    // Whether the next n bits (n at most 32) are the source's data, not
    // padding past its end.
    bool data_ahead(uint32_t n)
    {
        fill(n);
        return count_ - std::min(padding_, count_) >= n;
    }

    // Whether the source has ended: what follows the cached bits is padding.
    bool ended() const { return ended_; }
    // Bits taken from the source, or padding, and not yet read.
    uint32_t cached_bits() const { return count_; }
    // Bytes of the current run not yet in the cache.
    size_t unread_bytes() const { return static_cast<size_t>(end_ - pos_); }

private:
    void fill(uint32_t n)
    {
        if (count_ >= n)
            return;
        if (end_ - pos_ >= 8) {
            // Whole bytes up to 56 bits or more in one load. The bits that it
            // puts above count_ are those of the next byte, which the next fill
            // puts in again at the same place.
            cache_ |= (uint64_t{bytes::load_le32(pos_)} | uint64_t{bytes::load_le32(pos_ + 4)} << 32) << count_;
            pos_ += (63 - count_) >> 3;
            count_ |= 56;
            return;
        }
        fill_bytewise(n);
    }

    // Near the end of a run, and from the next run on.
    void fill_bytewise(uint32_t n)
    {
        while (count_ < n) {
            if (pos_ != end_) {
                cache_ |= uint64_t{*pos_++} << count_;
                count_ += 8;
            } else if (ended_ || !source_.next_run(pos_, end_)) {
                pad(n);
            }
        }
    }

    // The source has ended: 0 bits up to n. Once padding was taken no data
    // is left, so the count need not grow beyond the cache.
    void pad(uint32_t n)
    {
        ended_ = true;
        padding_ = std::min(padding_, count_) + (n - count_);
        count_ = n;
    }

    Source source_{};
    const uint8_t *pos_ = nullptr;
    const uint8_t *end_ = nullptr;
    // count_ bits, the next one at bit 0; above them 0 bits or the bits that
    // follow in the run.
    uint64_t cache_ = 0;
    uint32_t count_ = 0;
    // The last bits of the cache that are padding (or more, once padding has
    // been taken and no data is left).
    uint32_t padding_ = 0;
    bool ended_ = false;
};

}  // namespace zb::bits

#endif
