#include "host/wav_writer.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <new>

#include "host/path_checks.h"

namespace zb::host {
namespace {

constexpr size_t kBufferBytes = 256 * 1024;
constexpr uint32_t kPlainHeaderBytes = 44;
constexpr uint32_t kExtensibleHeaderBytes = 68;
// The sizes of a WAVE file whose length is not known (a pipe), as other
// tools write them.
constexpr uint32_t kUnknownSize = 0xFFFFFFFF;
// The failure of an open whose output is a terminal.
constexpr int kTerminal = ENOTTY;
// The failure of an open whose file another writer holds: flock's own.
constexpr int kBeingWritten = EWOULDBLOCK;
// The failure of an open whose file holds something else than a WAV: no
// open, lock or truncation gives this error number on a regular file.
constexpr int kNotAWav = EMEDIUMTYPE;

// Whether `fd` is the open file of `standard` (the same device and inode: a
// file or a pipe by another name).
bool is_file_of(int standard, int fd)
{
    struct stat out, own;
    return fstat(standard, &out) == 0 && fstat(fd, &own) == 0 && same_file(out, own);
}

void put_u32(uint8_t *at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void put_u16(uint8_t *at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void put_sizes(uint8_t *header, uint32_t header_bytes, uint32_t riff_size, uint32_t data_size)
{
    put_u32(header + 4, riff_size);
    put_u32(header + header_bytes - 4, data_size);
}

// The header, with the sizes left for put_sizes. Returns its length.
uint32_t make_header(uint8_t *header, uint32_t rate, uint16_t channels, uint32_t channel_mask)
{
    // KSDATAFORMAT_SUBTYPE_PCM
    static const uint8_t kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                              0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    bool extensible = channels > 2;
    uint32_t header_bytes = extensible ? kExtensibleHeaderBytes : kPlainHeaderBytes;
    uint16_t frame_bytes = static_cast<uint16_t>(2 * channels);
    memcpy(header, "RIFF\0\0\0\0WAVEfmt ", 16);
    put_u32(header + 16, extensible ? 40 : 16);
    put_u16(header + 20, extensible ? 0xFFFE : 1);
    put_u16(header + 22, channels);
    put_u32(header + 24, rate);
    put_u32(header + 28, rate * frame_bytes);
    put_u16(header + 32, frame_bytes);
    put_u16(header + 34, 16);
    if (extensible) {
        put_u16(header + 36, 22);
        put_u16(header + 38, 16);
        put_u32(header + 40, channel_mask);
        memcpy(header + 44, kPcmSubFormat, sizeof kPcmSubFormat);
    }
    memcpy(header + header_bytes - 8, "data", 4);
    return header_bytes;
}

// Whether the file open for writing on `fd` starts as a WAVE file
// ("RIFF....WAVE"), read through a descriptor of its own on the same file,
// whatever its name leads to now.
bool starts_as_wav(int fd)
{
    int reader = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
    char start[12];
    bool wav = reader >= 0 && pread(reader, start, sizeof start, 0) == sizeof start && memcmp(start, "RIFF", 4) == 0 &&
               memcmp(start + 8, "WAVE", 4) == 0;
    if (reader >= 0)
        ::close(reader);
    return wav;
}

}  // namespace

WavWriter::~WavWriter()
{
    if (fd_ >= 0)
        finish();
}

bool WavWriter::open(const std::string &path, uint32_t rate, uint32_t channels, uint32_t channel_mask,
                     Existing existing)
{
    channels = std::clamp<uint32_t>(channels, 1, 0xFFFF / 2);
    // The buffer comes first: without it no file is made or emptied.
    buffer_.reset(new (std::nothrow) uint8_t[kBufferBytes]);
    if (!buffer_) {
        fail(ENOMEM);
        return false;
    }
    if (path == "-") {
        fd_ = STDOUT_FILENO;
        owns_fd_ = false;
    } else {
        int create = existing == Existing::Keep ? O_CREAT | O_EXCL : O_CREAT;
        fd_ = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | create, 0666);
        owns_fd_ = true;
        if (fd_ < 0) {
            fail(errno);
            return false;
        }
    }
    int refused = isatty(fd_) ? kTerminal : owns_fd_ ? take_file() : 0;
    if (refused) {
        if (owns_fd_)
            ::close(fd_);
        fd_ = -1;
        fail(refused);
        return false;
    }
    on_standard_output_ = !owns_fd_ || is_file_of(STDOUT_FILENO, fd_);
    on_standard_error_ = is_file_of(STDERR_FILENO, fd_);
    start_ = lseek(fd_, 0, SEEK_CUR);
    // Every write to a file opened for appending (`>>`) goes to its end,
    // also the header's sizes at the finish: such a file is written as a pipe.
    int flags = fcntl(fd_, F_GETFL);
    seekable_ = start_ >= 0 && flags >= 0 && !(flags & O_APPEND);
    frame_bytes_ = 2 * channels;
    header_bytes_ = make_header(buffer_.get(), rate, static_cast<uint16_t>(channels), channel_mask);
    if (!seekable_)
        put_sizes(buffer_.get(), header_bytes_, kUnknownSize, kUnknownSize);
    else
        put_sizes(buffer_.get(), header_bytes_, header_bytes_ - 8, 0);
    buffered_ = header_bytes_;
    return true;
}

// Takes the regular file just opened for this writer alone, as every
// zbplay does: another's lock refuses it, and so does a file that holds
// something else than a WAV, judged after the lock through the descriptor
// (whatever the name leads to meanwhile). Then it is emptied. A device or a
// pipe is written as it is. Returns the reason of a refusal, 0 for none.
int WavWriter::take_file()
{
    struct stat info;
    if (fstat(fd_, &info) != 0)
        return errno;
    if (!S_ISREG(info.st_mode))
        return 0;
    // A file system that cannot lock (some network and user-space ones)
    // still takes the WAV, unguarded.
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return kBeingWritten;
    if (fstat(fd_, &info) != 0)
        return errno;
    if (info.st_size == 0)
        return 0;
    if (!starts_as_wav(fd_))
        return kNotAWav;
    return ftruncate(fd_, 0) == 0 ? 0 : errno;
}

bool WavWriter::write(const int16_t *samples, size_t count)
{
    if (fd_ < 0 || state_ != State::Writing)
        return false;
    // Whole frames up to the most a WAVE file holds.
    uint64_t samples_left = (max_data_bytes_ - data_bytes_) / frame_bytes_ * (frame_bytes_ / 2);
    bool fills = count > samples_left;
    if (fills)
        count = static_cast<size_t>(samples_left);
    data_bytes_ += count * 2;
    // The buffer takes whole frames only, so that every flush ends on one.
    auto room = [&] { return (kBufferBytes - buffered_) / frame_bytes_ * (frame_bytes_ / 2); };
    while (count) {
        size_t taken = std::min(count, room());
        auto *out = reinterpret_cast<int16_t *>(buffer_.get() + buffered_);
        memcpy(out, samples, taken * 2);
        if constexpr (std::endian::native == std::endian::big)
            for (size_t i = 0; i < taken; ++i)
                out[i] = static_cast<int16_t>(__builtin_bswap16(static_cast<uint16_t>(out[i])));
        buffered_ += taken * 2;
        samples += taken;
        count -= taken;
        if (room() == 0 && !flush())
            return false;
    }
    if (fills)
        state_ = State::Full;
    return !fills;
}

// Writes the unwritten part of the buffer. A write that fails or gives up
// keeps the part still unwritten, and the state says it is not sent.
bool WavWriter::flush()
{
    while (sent_ < buffered_) {
        if (!seekable_ && !wait_for_room()) {
            state_ = State::Stopped;
            return false;
        }
        ssize_t wrote = ::write(fd_, buffer_.get() + sent_, next_write(buffered_ - sent_));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0) {
            fail(errno);
            return false;
        }
        sent_ += static_cast<size_t>(wrote);
        file_bytes_ += static_cast<uint64_t>(wrote);
    }
    buffered_ = sent_ = 0;
    return true;
}

// Waits until the output takes the next write, looking at the stop flag at
// least every kStopCheckMs: a stop that comes between the look and the write
// interrupts nothing, and the write would wait for a reader that may never
// read. False when a stop was asked for. A write of at most PIPE_BUF bytes
// into a pipe that polls writable does not wait.
bool WavWriter::wait_for_room() const
{
    constexpr int kStopCheckMs = 100;
    if (!stop_flag_)
        return true;
    for (;;) {
        if (*stop_flag_)
            return false;
        pollfd output = {.fd = fd_, .events = POLLOUT, .revents = 0};
        int ready = poll(&output, 1, kStopCheckMs);
        if (ready > 0 || (ready < 0 && errno != EINTR))
            return true;  // writable, or an error that the write reports
    }
}

// How much of the `left` bytes in hand the next write takes: all of them
// into a file; into anything else, whole frames of at most PIPE_BUF bytes
// (the header goes with the first), which a pipe takes whole or not at all,
// so that a write given up leaves no frame in part. A frame longer than
// PIPE_BUF goes alone.
size_t WavWriter::next_write(size_t left) const
{
    if (seekable_)
        return left;
    uint64_t at = file_bytes_, reach = at + PIPE_BUF;
    uint64_t end =
        reach > header_bytes_ ? header_bytes_ + (reach - header_bytes_) / frame_bytes_ * frame_bytes_ : header_bytes_;
    if (end <= at)
        end = header_bytes_ + ((at - header_bytes_) / frame_bytes_ + 1) * frame_bytes_;
    return static_cast<size_t>(std::min<uint64_t>(left, end - at));
}

void WavWriter::fail(int error_number)
{
    state_ = State::Failed;
    error_number_ = error_number;
}

std::string WavWriter::error() const
{
    if (state_ != State::Failed)
        return "";
    if (error_number_ == kTerminal)
        return "a terminal";
    if (error_number_ == kBeingWritten)
        return "another zbplay is writing it";
    return error_number_ == kNotAWav ? "it exists and is not a WAV file" : strerror(error_number_);
}

bool WavWriter::finish()
{
    if (fd_ < 0)
        return false;
    if (state_ == State::Writing || state_ == State::Full)
        flush();
    if (seekable_ && file_bytes_ >= header_bytes_) {
        // After a failed write the file may end inside a sample frame.
        uint64_t data = file_bytes_ - header_bytes_;
        data -= data % frame_bytes_;
        if (header_bytes_ + data < file_bytes_ && ftruncate(fd_, start_ + header_bytes_ + data) == 0)
            file_bytes_ = header_bytes_ + data;
        uint8_t sizes[kExtensibleHeaderBytes];
        put_sizes(sizes, header_bytes_, static_cast<uint32_t>(header_bytes_ - 8 + data), static_cast<uint32_t>(data));
        bool fixed = pwrite(fd_, sizes + 4, 4, start_ + 4) == 4 &&
                     pwrite(fd_, sizes + header_bytes_ - 4, 4, start_ + header_bytes_ - 4) == 4;
        if (!fixed && state_ != State::Failed)
            fail(errno);
    }
    if (owns_fd_ && ::close(fd_) != 0 && state_ != State::Failed)
        fail(errno);
    fd_ = -1;
    return state_ != State::Failed;
}

}  // namespace zb::host
