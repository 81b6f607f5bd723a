#include "tta_bit_reader.h"

#include <algorithm>

#include "tta_crc.h"

namespace zb::tta {

constexpr uint64_t kCrcBytes = 4;

bool TtaBitReader::begin_frame(FILE *file, uint64_t start, uint64_t end)
{
    // A failed positioning leaves the file, and the frame in progress, where
    // they were.
    if (file_pos_ != start) {
        if (fseeko(file, static_cast<off_t>(start), SEEK_SET) != 0)
            return false;
        file_pos_ = start;
    }
    file_ = file;
    frame_end_ = std::max(start, end);
    data_end_ = frame_end_ - start >= kCrcBytes ? frame_end_ - kCrcBytes : start;
    bits_ = 0;
    bit_count_ = 0;
    pos_ = end_ = crc_from_ = 0;
    crc_ = 0xFFFFFFFFu;
    status_ = Status::Ok;
    return true;
}

void TtaBitReader::fold_crc()
{
    crc_ = tta_crc_update(crc_, input_ + crc_from_, pos_ - crc_from_);
    crc_from_ = pos_;
}

// Reads the next part of the frame's data. Data that are used up, or a file
// that gives nothing, fail the reader for good: nothing stale is taken.
bool TtaBitReader::refill()
{
    fold_crc();
    pos_ = end_ = crc_from_ = 0;
    if (status_ != Status::Ok)
        return false;
    uint64_t left = data_end_ > file_pos_ ? data_end_ - file_pos_ : 0;
    if (left == 0) {
        status_ = Status::Overrun;
        return false;
    }
    size_t got = fread(input_, 1, static_cast<size_t>(std::min<uint64_t>(left, kInputSize)), file_);
    file_pos_ += got;
    end_ = static_cast<uint32_t>(got);
    if (got == 0) {
        status_ = Status::ReadError;
        return false;
    }
    return true;
}

bool TtaBitReader::frame_crc_matches()
{
    bool all_taken = pos_ == end_ && file_pos_ == data_end_ && bit_count_ < 8;
    if (status_ != Status::Ok || !all_taken || frame_end_ - data_end_ < kCrcBytes)
        return false;
    fold_crc();
    uint8_t stored[kCrcBytes];
    if (fread(stored, 1, sizeof stored, file_) != sizeof stored) {
        lose_position();
        return false;
    }
    file_pos_ += kCrcBytes;
    uint32_t crc =
        uint32_t{stored[0]} | uint32_t{stored[1]} << 8 | uint32_t{stored[2]} << 16 | uint32_t{stored[3]} << 24;
    return crc == (crc_ ^ 0xFFFFFFFFu);
}

}  // namespace zb::tta
