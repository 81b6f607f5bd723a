#include "tta_bit_reader.h"

#include <algorithm>

#include "tta_crc.h"

namespace zb::tta {

bool TtaBitReader::begin_frame(FILE *file, uint64_t start, uint64_t end)
{
    file_ = file;
    if (file_pos_ != start) {
        // A failed positioning leaves the file, and the frame in progress,
        // where they were.
        if (fseeko(file, static_cast<off_t>(start), SEEK_SET) != 0)
            return false;
        file_pos_ = start;
    }
    frame_end_ = end;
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

// Reads the next part of the frame. A frame that is used up, or a file that
// gives nothing, fails the reader for good: nothing stale is taken as data.
bool TtaBitReader::refill()
{
    fold_crc();
    pos_ = end_ = crc_from_ = 0;
    if (status_ != Status::Ok)
        return false;
    uint64_t left = frame_end_ > file_pos_ ? frame_end_ - file_pos_ : 0;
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
    if (status_ != Status::Ok)
        return false;
    fold_crc();
    uint32_t expected = crc_ ^ 0xFFFFFFFFu;
    uint32_t stored = 0;
    for (int i = 0; i < 4; ++i) {
        if (pos_ == end_ && !refill())
            return false;
        stored |= uint32_t{input_[pos_++]} << (8 * i);
    }
    return stored == expected;
}

}  // namespace zb::tta
