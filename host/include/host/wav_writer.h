// A 16-bit PCM WAVE file written as samples arrive, through one output
// buffer. The header tells the truth at every stop: `finish` fills in the
// sizes of what the file holds, also after a failed write, which leaves the
// file cut to its last whole sample frame. Into a pipe, where nothing can
// be cut afterwards, each write holds whole frames that the pipe takes
// whole or not at all.
#ifndef HOST_WAV_WRITER_H
#define HOST_WAV_WRITER_H

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zb::host {

class WavWriter {
public:
    // The most data a WAVE file holds: its RIFF size has 32 bits.
    static constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - 68;

    // `max_data_bytes`: where the data stops; the tests set a smaller one.
    explicit WavWriter(uint64_t max_data_bytes = kMaxDataBytes) : max_data_bytes_(max_data_bytes) {}
    ~WavWriter();
    WavWriter(const WavWriter &) = delete;
    WavWriter &operator=(const WavWriter &) = delete;

    // What open() does with a file that is there already: replace it (a
    // name the user gave), or keep it and fail, so that of two runs that
    // make one file only one makes it.
    enum class Existing { Replace, Keep };

    // "-" is standard output. More than two channels get the extensible
    // header with `channel_mask` (0: no speaker assigned). False with
    // `error()` set when the file cannot be made or its buffer cannot be
    // had (then nothing is made), or when the output is a terminal, which
    // WAV data would only fill, a regular file that another writer holds
    // or one that holds something else than a WAV (then nothing is written
    // and the file stays as it was). The output is opened once, as no
    // terminal's controller, and that descriptor is what the tests look at.
    // A regular file opened by name is held (flock, exclusive) until
    // finish(): every WavWriter honours that, so one file has one writer.
    bool open(const std::string &path, uint32_t rate, uint32_t channels, uint32_t channel_mask,
              Existing existing = Existing::Replace);
    // A write to an output that can wait for good (a pipe whose reader
    // stopped reading) gives up once `*flag` is set, as a signal handler
    // sets it: the signal interrupts the wait, and one interrupted while the
    // flag is clear goes on; a flag set without an interrupt is seen within
    // a tenth of a second. Writes to a file are not given up.
    void stop_on(const volatile sig_atomic_t *flag) { stop_flag_ = flag; }
    // Appends `count` samples of interleaved frames. False once a write
    // has failed or given up (then nothing more is written), or once the
    // data is full: then it holds the whole frames that fit, and full()
    // says so.
    bool write(const int16_t *samples, size_t count);
    // Writes out the buffer unless a write failed or gave up (then nothing
    // more is written, whatever the flag says now), fills in the sizes and
    // closes the file. On a file that cannot seek (a pipe) or that is open
    // for appending, the header keeps the largest sizes. False when a write
    // failed; giving up and filling the file are no failures.
    bool finish();

    // The system's reason for the failure, "" when there was none.
    std::string error() const;
    // The failure was a reader that went away (a closed pipe).
    bool reader_gone() const { return state_ == State::Failed && error_number_ == EPIPE; }
    // open() failed for a file that is there (Existing::Keep).
    bool found_existing() const { return state_ == State::Failed && error_number_ == EEXIST; }
    // open() refused a terminal.
    bool found_terminal() const { return state_ == State::Failed && error_number_ == ENOTTY; }
    // open() refused a file that another writer holds.
    bool found_writer() const { return state_ == State::Failed && error_number_ == EWOULDBLOCK; }
    // open() refused a file that holds something else than a WAV.
    bool found_other_file() const { return state_ == State::Failed && error_number_ == EMEDIUMTYPE; }
    // The output is the open file of standard output, by any name ("-",
    // /dev/stdout, /proc/self/fd/1): it carries nothing but the WAV.
    bool on_standard_output() const { return on_standard_output_; }
    // The output is the open file of standard error, by any name.
    bool on_standard_error() const { return on_standard_error_; }
    // A write gave up for the stop flag.
    bool stopped() const { return state_ == State::Stopped; }
    // The data reached the most the file holds.
    bool full() const { return state_ == State::Full; }
    // Whole frames that reached the file.
    uint64_t frames_stored() const
    {
        return file_bytes_ > header_bytes_ ? (file_bytes_ - header_bytes_) / frame_bytes_ : 0;
    }

private:
    int take_file();
    bool flush();
    bool wait_for_room() const;
    size_t next_write(size_t left) const;
    void fail(int error_number);

    // Writing until the data is full (what is in hand is still sent), a
    // write fails (for good: `error_number_` says why) or gives up for the
    // stop flag (for good too: a flag cleared afterwards sends nothing
    // more).
    enum class State { Writing, Full, Stopped, Failed };

    int fd_ = -1;
    bool owns_fd_ = false;
    bool seekable_ = false;
    bool on_standard_output_ = false;
    bool on_standard_error_ = false;
    State state_ = State::Writing;
    uint64_t max_data_bytes_;
    int error_number_ = 0;
    const volatile sig_atomic_t *stop_flag_ = nullptr;
    uint32_t frame_bytes_ = 2;
    uint32_t header_bytes_ = 0;
    int64_t start_ = 0;                  // where the header sits in the file
    uint64_t data_bytes_ = 0;            // accepted by write()
    uint64_t file_bytes_ = 0;            // header and data that reached the file
    std::unique_ptr<uint8_t[]> buffer_;  // whole frames, after the header at first
    size_t buffered_ = 0;                // bytes in the buffer
    size_t sent_ = 0;                    // of which the file has these: the rest is unwritten
};

}  // namespace zb::host

#endif
