// The bit reader of one TTA frame: bytes in file order, each taken from its
// least significant bit up, never past the frame's data (its last 4 bytes
// are its CRC). It keeps the CRC of the bytes it takes and stays failed once
// a read fails.
#ifndef PLUGINS_TTA_TTA_BIT_READER_H
#define PLUGINS_TTA_TTA_BIT_READER_H

#include <cstdint>
#include <cstdio>

#include "bits/lsb_bit_reader.h"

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
    void lose_position() { bits_.source().file_pos = UINT64_MAX; }

    Status status() const { return bits_.source().status; }

    // A run of 1 bits ended by a 0 bit: the number of 1 bits.
    uint32_t unary() { return bits_.unary(); }
    // A k-bit number (k at most 32), its first bit lowest.
    uint32_t bits(uint32_t k) { return bits_.take(k); }

    // Whether the frame's data were taken to their last byte (only padding
    // bits left) and the CRC behind them is theirs.
    bool frame_crc_matches();

private:
    // The frame's data read from the file a buffer at a time. A run goes
    // into the CRC once the reader has taken it whole. Data that are used
    // up, or a file that gives nothing, end the runs: nothing stale is taken.
    struct FrameInput {
        FILE *file;
        uint64_t file_pos;  // where the next read from the file starts
        uint64_t data_end;  // where the frame's CRC starts
        uint64_t frame_end;
        uint32_t run_size;  // bytes of input that came from the file
        uint32_t crc;
        Status status;
        uint8_t input[kInputSize];

        bool next_run(const uint8_t *&begin, const uint8_t *&end);
        void fold_crc();
    };

    bits::LsbBitReader<FrameInput> bits_;
};

}  // namespace zb::tta

#endif
