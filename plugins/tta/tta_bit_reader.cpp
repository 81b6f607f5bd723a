/*
 * Feeds one frame's bytes to the bit reader, a bufferful at a time, and checks the CRC stored
 * behind them. begin_frame sets the limits, next_run refills the buffer and frame_crc_matches
 * closes the frame. They share file_pos, the record of where the file stands, so that consecutive
 * frames need no repositioning.
 */
#include "tta_bit_reader.h"

#include <algorithm>

#include "bytes/byte_reader.h"
#include "tta_crc.h"

namespace zb::tta {

constexpr uint64_t kCrcBytes = 4;

bool TtaBitReader::begin_frame(FILE *file, uint64_t start, uint64_t end)
{
    FrameInput &in = bits_.source();
    // A failed positioning leaves the file, and the frame in progress, where
    // they were.
    if (in.file_pos != start) {
        if (fseeko(file, static_cast<off_t>(start), SEEK_SET) != 0)
            return false;
        in.file_pos = start;
    }
    in.file = file;
    in.frame_end = std::max(start, end);
    // A frame of 3 bytes gets data_end equal to start, so its first refill reports Overrun.
    in.data_end = in.frame_end - start >= kCrcBytes ? in.frame_end - kCrcBytes : start;
    in.run_size = 0;
    in.crc = 0xFFFFFFFFu;
    in.status = Status::Ok;
    bits_.restart();
    return true;
}

void TtaBitReader::FrameInput::fold_crc()
{
    crc = tta_crc_update(crc, input, run_size);
    run_size = 0;
}

bool TtaBitReader::FrameInput::next_run(const uint8_t *&begin, const uint8_t *&end)
{
    // The read below overwrites the buffer, so its bytes must enter the CRC first.
    fold_crc();
    uint64_t left = data_end > file_pos ? data_end - file_pos : 0;
    if (left == 0) {
        status = Status::Overrun;
        return false;
    }
    size_t got = fread(input, 1, static_cast<size_t>(std::min<uint64_t>(left, kInputSize)), file);
    file_pos += got;
    if (got == 0) {
        status = Status::ReadError;
        return false;
    }
    run_size = static_cast<uint32_t>(got);
    begin = input;
    end = input + got;
    return true;
}

bool TtaBitReader::frame_crc_matches()
{
    FrameInput &in = bits_.source();
    bool all_taken = bits_.unread_bytes() == 0 && in.file_pos == in.data_end && bits_.cached_bits() < 8;
    if (in.status != Status::Ok || !all_taken || in.frame_end - in.data_end < kCrcBytes)
        return false;
    // The last run is still unfolded here, since only a further refill would have folded it.
    in.fold_crc();
    uint8_t stored[kCrcBytes];
    if (fread(stored, 1, sizeof stored, in.file) != sizeof stored) {
        lose_position();
        return false;
    }
    in.file_pos += kCrcBytes;
    return bytes::load_le32(stored) == (in.crc ^ 0xFFFFFFFFu);
}

}  // namespace zb::tta
