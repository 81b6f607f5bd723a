// The bit reader of one TTA frame: bytes in file order, each taken from its
// least significant bit up, never past the frame's data (its last 4 bytes
// are its CRC). It keeps the CRC of the bytes it takes and stays failed once
// a read fails.
#ifndef PLUGINS_TTA_TTA_BIT_READER_H
#define PLUGINS_TTA_TTA_BIT_READER_H

#include <cstdint>
#include <cstdio>

namespace zb::tta {

class TtaBitReader {
public:
    static constexpr uint32_t kInputSize = 262144;

    enum class Status : uint8_t {
        Ok,
        Overrun,    // the frame's data ran out: the frame is damaged
        ReadError,  // the file ended or failed inside the frame
    };

    // Starts a frame that spans [start, end) of the file, positioning the file
    // when it is elsewhere. False (nothing changed) when it cannot be
    // positioned.
    bool begin_frame(FILE *file, uint64_t start, uint64_t end);
    // Forgets the file position (after someone else moved the file).
    void lose_position() { file_pos_ = UINT64_MAX; }

    Status status() const { return status_; }

    // A run of 1 bits ended by a 0 bit: the number of 1 bits.
    uint32_t unary()
    {
        uint32_t count = 0;
        while (bits_ == ((uint64_t{1} << bit_count_) - 1)) {
            count += bit_count_;
            bits_ = next_byte();
            bit_count_ = 8;
        }
        auto ones = static_cast<uint32_t>(__builtin_ctzll(~bits_));
        count += ones;
        bits_ >>= ones + 1;
        bit_count_ -= ones + 1;
        return count;
    }

    // A k-bit number (k at most 32), its first bit lowest.
    uint32_t bits(uint32_t k)
    {
        while (bit_count_ < k) {
            if (end_ - pos_ >= 4) {
                // Four bytes at once while the buffer holds them.
                const uint8_t *p = input_ + pos_;
                uint32_t word = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
                bits_ |= uint64_t{word} << bit_count_;
                bit_count_ += 32;
                pos_ += 4;
            } else {
                bits_ |= uint64_t{next_byte()} << bit_count_;
                bit_count_ += 8;
            }
        }
        auto value = static_cast<uint32_t>(bits_ & ((uint64_t{1} << k) - 1));
        bits_ >>= k;
        bit_count_ -= k;
        return value;
    }

    // Whether the frame's data were taken to their last byte (only padding
    // bits left) and the CRC behind them is theirs.
    bool frame_crc_matches();

private:
    uint8_t next_byte()
    {
        if (pos_ == end_ && !refill())
            return 0;
        return input_[pos_++];
    }
    bool refill();
    void fold_crc();

    FILE *file_ = nullptr;
    uint64_t file_pos_ = UINT64_MAX;  // where the next read from the file starts
    uint64_t data_end_ = 0;           // where the frame's CRC starts
    uint64_t frame_end_ = 0;
    uint64_t bits_ = 0;
    uint32_t bit_count_ = 0;
    uint32_t pos_ = 0;
    uint32_t end_ = 0;       // bytes of input_ that came from the file
    uint32_t crc_from_ = 0;  // first byte of input_ not yet in the CRC
    uint32_t crc_ = 0xFFFFFFFFu;
    Status status_ = Status::Ok;
    uint8_t input_[kInputSize];
};

}  // namespace zb::tta

#endif
