#include "gym_player.h"

#include <zlib.h>

#include <bytes/byte_reader.h>

#include <algorithm>
#include <cstring>

#include "paths/file_extension.h"

namespace zb::ymamp {

namespace {

constexpr uint32_t kUnpackedSizeAt = 424;
// Files and unpacked streams above this are refused.
constexpr int64_t kMaxStreamBytes = 64 << 20;

}  // namespace

void GymPlayer::YM2151Init(uint32_t clock, uint32_t rate)
{
    Ym2151::build_level_table(ym2151_levels_.data());
    ym2151_.emplace(clock, rate, ym2151_levels_.data());
}

void GymPlayer::YM2151WriteReg(uint8_t reg, uint8_t value) { ym2151_->write(reg, value); }

void GymPlayer::YM2151UpdateOne(int16_t *const buffers[2], int32_t count)
{
    ym2151_->render(buffers[0], buffers[1], count, kChannels & 0xFF);
}

void GymPlayer::YM2612Init(uint32_t clock, uint32_t rate)
{
    Ym2612::build_level_table(ym2612_levels_.data());
    ym2612_.emplace(clock, rate, ym2612_levels_.data());
}

void GymPlayer::YM2612Write(uint8_t port, uint8_t value) { ym2612_->write(port, value); }

void GymPlayer::YM2612UpdateOne(int16_t *const buffers[2], int32_t count)
{
    ym2612_->render(buffers[0], buffers[1], count, kChannels >> 8 & 0x3F);
}

void GymPlayer::SN76496_init(uint32_t clock, uint32_t rate) { sn76496_.emplace(clock, rate); }

void GymPlayer::SN76496Write(uint8_t data) { sn76496_->write(data); }

void GymPlayer::SN76496Update_16(int16_t *buffer, int32_t count)
{
    sn76496_->render(buffer, count, kChannels >> 14 & 0xF);
}

void GymPlayer::AddGYMTag()
{
    memset(gymtag_, 0, sizeof gymtag_);
    memcpy(gymtag_, "GYMX", 4);
    strncpy(reinterpret_cast<char *>(gymtag_ + 4), "Unknown Song", 32);
    strncpy(reinterpret_cast<char *>(gymtag_ + 36), "Unknown Game", 32);
    strncpy(reinterpret_cast<char *>(gymtag_ + 68), "Unknown Publisher", 32);
    strncpy(reinterpret_cast<char *>(gymtag_ + 100), "Unknown Emulator", 32);
    strncpy(reinterpret_cast<char *>(gymtag_ + 132), "Unknown Person", 32);
    strncpy(reinterpret_cast<char *>(gymtag_ + 164), "Header added by ZB_YM.zbplug", 256);
}

// 0: the stream is not packed.
uint32_t GymPlayer::unpacked_size() const
{
    bytes::ByteReader header(gymtag_, sizeof gymtag_);
    header.skip(kUnpackedSizeAt);
    return header.le32();
}

template <typename T>
T *GymPlayer::alloc(uint32_t bytes, uint32_t flags)
{
    return static_cast<T *>(exec_->AllocVec(bytes, flags));
}

// Unpacks the file's stream into ym_data. The declared size drives the
// allocation, so it is capped: a deflate stream unpacks to at most 1032
// times its length.
bool GymPlayer::unpack(const uint8_t *packed, uint32_t packed_bytes)
{
    uint32_t declared = unpacked_size();
    if (declared > kMaxStreamBytes)
        return false;
    auto capacity = uint32_t(std::min<uint64_t>(declared, uint64_t(packed_bytes) * 1032 + 64));
    ym_data_ = alloc<uint8_t>(capacity, MEMF_SHARED);
    if (!ym_data_)
        return false;
    uLongf length = capacity;
    if (uncompress(ym_data_, &length, packed, packed_bytes) != Z_OK)
        return false;
    file_size_ = uint32_t(length);
    return true;
}

// Reads the file whole into ym_data (unpacked if need be) and sets
// file_size; the kind of dump it holds, or 0 on failure. A file without a
// "GYMX" header named *.cym (any case) is CYM.
DumpKind GymPlayer::load(const char *path)
{
    DosFile *file = dos_->Open(path, MODE_OLDFILE);
    if (!file)
        return DumpKind(0);
    auto kind = DumpKind(0);
    int32_t head = dos_->Read(file, gymtag_, kHeaderBytes);
    int64_t size = dos_->GetFileSize(file);
    bool has_header = head >= 4 && memcmp(gymtag_, "GYMX", 4) == 0;
    int64_t length = has_header ? size - kHeaderBytes : size;
    if (head >= 0 && size >= 0 && size <= kMaxStreamBytes && length > 0 &&
        (has_header || dos_->ChangeFilePosition(file, 0, OFFSET_BEGINNING) != DOSFALSE)) {
        auto bytes = uint32_t(length);
        uint8_t *buffer = alloc<uint8_t>(bytes, MEMF_SHARED);
        if (buffer && dos_->Read(file, buffer, int32_t(bytes)) == int32_t(bytes)) {
            if (!has_header && paths::has_extension(path, "cym")) {
                ym_data_ = buffer;
                file_size_ = bytes;
                kind = DumpKind::Cym;
            } else {
                if (!has_header)
                    AddGYMTag();
                if (unpacked_size() == 0) {
                    ym_data_ = buffer;
                    file_size_ = bytes;
                    kind = DumpKind::Gym;
                } else {
                    if (unpack(buffer, bytes))
                        kind = DumpKind::Gym;
                    exec_->FreeVec(buffer);
                }
            }
        } else {
            exec_->FreeVec(buffer);
        }
    }
    dos_->Close(file);
    return kind;
}

// Starts the chips of `kind`; the buffers stay for close on failure.
bool GymPlayer::start_chips(DumpKind kind)
{
    if (kind == DumpKind::Gym && !(dac_data_ = alloc<uint8_t>(uint32_t(kSliceFrames), MEMF_PRIVATE)))
        return false;
    for (int16_t *&buffer : ym_buf_)
        if (!(buffer = alloc<int16_t>(kBufferBytes, MEMF_PRIVATE)))
            return false;
    if (kind == DumpKind::Cym) {
        YM2151Init(Ym2151::kNominalClock, kSampleRate);
        return true;
    }
    if (!(snbuf_ = alloc<int16_t>(kBufferBytes, MEMF_PRIVATE)))
        return false;
    YM2612Init(Ym2612::kNominalClock, kSampleRate);
    SN76496_init(sn76496::Sn76496::kNominalClock, kSampleRate);
    return true;
}

int32_t GymPlayer::open(ymamp_private *record, const char *path)
{
    dos_ = record->dos_iface;
    ym_data_ = nullptr;
    DumpKind kind = load(path);
    if (kind == DumpKind(0))
        return 0;
    time_length_ = play_time_ms(count_waits(ym_data_, file_size_, kind), kind);
    if (!start_chips(kind))
        return 0;
    record->chip_type = uint32_t(kind);
    record->play_time_ms = time_length_;
    return 1;
}

void GymPlayer::close(ymamp_private *record)
{
    if (record->chip_type == uint32_t(DumpKind::Cym)) {
        YM2151Shutdown();
    } else {
        YM2612Shutdown();
        exec_->FreeVec(snbuf_);
        exec_->FreeVec(dac_data_);
        snbuf_ = nullptr;
        dac_data_ = nullptr;
    }
    for (int16_t *&buffer : ym_buf_) {
        exec_->FreeVec(buffer);
        buffer = nullptr;
    }
    exec_->FreeVec(ym_data_);
    ym_data_ = nullptr;
    dos_ = nullptr;
}

// The chips start afresh and take every write before the landing point,
// without rendering, so they hold the instruments and notes the whole
// decode's chips hold there; the next slice is the one the whole decode
// plays at the target.
void GymPlayer::carry_out_seek(DumpKind kind)
{
    uint64_t waits = landing_waits(seek_needed_, kind);
    if (kind == DumpKind::Cym) {
        YM2151Init(Ym2151::kNominalClock, kSampleRate);
    } else {
        YM2612Init(Ym2612::kNominalClock, kSampleRate);
        SN76496_init(sn76496::Sn76496::kNominalClock, kSampleRate);
    }
    data_pos_ = 0;
    for (uint64_t seen = 0; seen < waits && data_pos_ < file_size_;) {
        uint8_t command = ym_data_[data_pos_];
        uint32_t length = command_length(kind, command);
        if (length > file_size_ - data_pos_) {
            data_pos_ = file_size_;  // cut short: the stream ends here
            break;
        }
        const uint8_t *operand = ym_data_ + data_pos_ + 1;
        data_pos_ += length;
        if (command == kWait)
            ++seen;
        else
            execute(kind, command, operand);
    }
    // A CYM slice after the first ends at the next wait.
    update_ = kind == DumpKind::Cym && waits > 0;
    time_pos_ = seek_needed_;
    adjtime_ = 0;
    seek_needed_ = kNoSeek;
    dac_max_ = 0;
}

// A write of the stream to its chip. A DAC byte goes straight to the chip:
// only a slice collects them to spread over its samples.
void GymPlayer::execute(DumpKind kind, uint8_t command, const uint8_t *operand)
{
    if (kind == DumpKind::Cym) {
        YM2151WriteReg(command, operand[0]);
    } else if (command == kYm2612Part1 || command == kYm2612Part2) {
        uint8_t port = command == kYm2612Part1 ? 0 : 2;
        YM2612Write(port, operand[0]);
        YM2612Write(uint8_t(port + 1), operand[1]);
    } else if (command == kPsgWrite) {
        SN76496Write(operand[0]);
    }
}

// Runs the commands of one slice, up to the wait that ends it. False when
// the stream is used up first (the slice is then not rendered).
bool GymPlayer::run_slice(DumpKind kind)
{
    for (;;) {
        if (data_pos_ >= file_size_)
            return false;
        uint8_t command = ym_data_[data_pos_];
        uint32_t length = command_length(kind, command);
        if (length > file_size_ - data_pos_)
            return false;
        const uint8_t *operand = ym_data_ + data_pos_ + 1;
        data_pos_ += length;
        if (command == kWait) {
            if (update_)
                return true;
            update_ = true;
        } else if (kind == DumpKind::Gym && command == kYm2612Part1 && operand[0] == 0x2A) {
            if (dac_max_ < kSliceFrames)
                dac_data_[dac_max_++] = operand[1];
        } else {
            execute(kind, command, operand);
        }
    }
}

// The collected DAC bytes spread evenly over the slice: the core takes one
// DAC value per render call, so each byte is heard for its share.
void GymPlayer::render_fm_with_dac()
{
    double step = double(kSliceFrames) / dac_max_;
    double pos = 0.0;
    for (int32_t i = 0; i < dac_max_; ++i) {
        auto start = int32_t(pos);
        YM2612Write(0, 0x2A);
        YM2612Write(1, dac_data_[i]);
        int32_t count;
        if (i != dac_max_ - 1) {
            pos += step;
            count = int32_t(pos) - start;
        } else {
            count = kSliceFrames - start;
        }
        int16_t *const part[2] = {ym_buf_[0] + start, ym_buf_[1] + start};
        YM2612UpdateOne(part, count);
    }
    dac_max_ = 0;
}

void GymPlayer::render_gym(int16_t *buffer)
{
    if (dac_max_)
        render_fm_with_dac();
    else
        YM2612UpdateOne(ym_buf_, kSliceFrames);
    SN76496Update_16(snbuf_, kSliceFrames);
    for (int32_t i = 0; i < kSliceFrames; ++i) {
        int32_t psg = snbuf_[i] >> 1;
        buffer[2 * i] = int16_t(std::clamp((ym_buf_[0][i] + psg) * 2, -32768, 32767));
        buffer[2 * i + 1] = int16_t(std::clamp((ym_buf_[1][i] + psg) * 2, -32768, 32767));
    }
}

void GymPlayer::render_cym(int16_t *buffer)
{
    YM2151UpdateOne(ym_buf_, kSliceFrames);
    for (int32_t i = 0; i < kSliceFrames; ++i) {
        buffer[2 * i] = ym_buf_[0][i];
        buffer[2 * i + 1] = ym_buf_[1][i];
    }
}

// 100 ms per three slices.
void GymPlayer::advance_position_clock()
{
    static constexpr int32_t kSliceMs[3] = {33, 33, 34};
    time_pos_ += kSliceMs[adjtime_];
    adjtime_ = (adjtime_ + 1) % 3;
}

int32_t GymPlayer::process(ymamp_private *record, int16_t *buffer)
{
    auto kind = DumpKind(record->chip_type);
    if (seek_needed_ != kNoSeek)
        carry_out_seek(kind);
    if (!run_slice(kind))
        return 0;
    // Every GYM slice spans two waits; CYM keeps `update` set, so after its
    // first slice each one ends at the next wait.
    if (kind == DumpKind::Cym) {
        render_cym(buffer);
    } else {
        update_ = false;
        render_gym(buffer);
    }
    advance_position_clock();
    return kSliceFrames;
}

}  // namespace zb::ymamp
