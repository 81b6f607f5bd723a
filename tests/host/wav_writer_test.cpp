// The WAV writer on a pipe whose reader does not read: a signal ends a write
// that waits only when a stop was asked for, and what reached the pipe is
// whole frames. On a file: one writer at a time, and a file that is full
// ends whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "host/wav_writer.h"
#include "support/test_paths.h"

namespace {

volatile sig_atomic_t g_stop = 0;

void interrupted(int) {}

// SIGUSR1 interrupts a system call (no SA_RESTART) while it lives.
class InterruptingSignal {
public:
    InterruptingSignal()
    {
        struct sigaction action = {};
        action.sa_handler = interrupted;
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR1, &action, &before_);
    }
    ~InterruptingSignal() { sigaction(SIGUSR1, &before_, nullptr); }

private:
    struct sigaction before_;
};

size_t bytes_in(int read_end)
{
    int bytes = 0;
    return ioctl(read_end, FIONREAD, &bytes) == 0 ? static_cast<size_t>(bytes) : 0;
}

// Whether thread `tid` of this process sleeps (here: in its write).
bool sleeps(pid_t tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string pid, name, state;
    stat >> pid >> name >> state;  // the test's thread names hold no blank
    return state == "S";
}

size_t drain(int read_end)
{
    std::vector<char> buffer(65536);
    size_t total = 0;
    for (ssize_t got; (got = read(read_end, buffer.data(), buffer.size())) > 0;)
        total += static_cast<size_t>(got);
    return total;
}

// Three channels of 16 bits: a 6-byte frame divides no pipe page.
constexpr uint32_t kChannels = 3;
constexpr size_t kHeaderBytes = 68;

// A WAV writer on a fresh pipe, writing two seconds on a thread of its own;
// `wait_for_full` returns once the pipe is full and the writer waits in its
// write.
struct PipedWriter {
    int fds[2] = {-1, -1};
    zb::host::WavWriter wav;
    std::vector<int16_t> samples = std::vector<int16_t>(2 * 44100 * kChannels, 0x1234);
    std::future<bool> wrote;
    std::thread::native_handle_type thread{};
    pid_t tid = 0;

    bool start()
    {
        if (pipe2(fds, O_CLOEXEC) != 0 || !wav.open("/dev/fd/" + std::to_string(fds[1]), 44100, kChannels, 7))
            return false;
        close(fds[1]);
        wav.stop_on(&g_stop);
        std::promise<void> started;
        auto ready = started.get_future();
        wrote = std::async(std::launch::async, [this, &started] {
            thread = pthread_self();
            tid = gettid();
            started.set_value();
            return wav.write(samples.data(), samples.size());
        });
        ready.wait();
        return true;
    }
    void wait_for_full()
    {
        auto capacity = static_cast<size_t>(fcntl(fds[0], F_GETPIPE_SZ));
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while ((bytes_in(fds[0]) + PIPE_BUF <= capacity || !sleeps(tid)) && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The writer's result within a few seconds; else the pipe is read until
    // the writer returns, and the test fails.
    bool result()
    {
        if (wrote.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << "the write still waits";
            fcntl(fds[0], F_SETFL, O_NONBLOCK);
            std::vector<char> buffer(65536);
            while (wrote.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
                [[maybe_unused]] ssize_t got = read(fds[0], buffer.data(), buffer.size());
            fcntl(fds[0], F_SETFL, 0);
        }
        return wrote.get();
    }
    ~PipedWriter()
    {
        if (fds[0] >= 0)
            close(fds[0]);
    }
};

// A stop ends a write that waits for the pipe, with or without a signal to
// interrupt it. Fault: a stop asked for just before a write began, so that
// no signal interrupted it, left the write waiting for a reader that never
// read.
TEST(WavWriter, AStopEndsAWriteThatWaitsForThePipeLeavingWholeFrames)
{
    InterruptingSignal signal;
    for (bool interrupted : {true, false}) {
        SCOPED_TRACE(interrupted ? "interrupted" : "not interrupted");
        g_stop = 0;
        PipedWriter piped;
        ASSERT_TRUE(piped.start());
        piped.wait_for_full();
        g_stop = 1;
        if (interrupted)
            pthread_kill(piped.thread, SIGUSR1);
        EXPECT_FALSE(piped.result());
        EXPECT_TRUE(piped.wav.stopped());
        EXPECT_TRUE(piped.wav.finish()) << "giving up is no failure";
        size_t in_pipe = drain(piped.fds[0]);
        EXPECT_GT(in_pipe, kHeaderBytes);
        EXPECT_EQ((in_pipe - kHeaderBytes) % (2 * kChannels), 0u) << in_pipe << " bytes";
        g_stop = 0;
    }
}

// Fault: a stop flag cleared after a write gave up made finish() send the
// whole buffer again from its first byte: the header and the frames already
// in the pipe came twice, and frames_stored() counted them twice.
TEST(WavWriter, NothingIsSentAfterAStopEvenWhenTheFlagIsCleared)
{
    g_stop = 0;
    PipedWriter piped;
    ASSERT_TRUE(piped.start());
    piped.wait_for_full();
    g_stop = 1;
    EXPECT_FALSE(piped.result());
    g_stop = 0;
    std::future<std::string> read = std::async(std::launch::async, [&] {
        std::string bytes;
        std::vector<char> buffer(65536);
        for (ssize_t got; (got = ::read(piped.fds[0], buffer.data(), buffer.size())) > 0;)
            bytes.append(buffer.data(), static_cast<size_t>(got));
        return bytes;
    });
    EXPECT_TRUE(piped.wav.stopped());
    EXPECT_TRUE(piped.wav.finish());
    std::string in_pipe = read.get();
    ASSERT_GT(in_pipe.size(), kHeaderBytes);
    EXPECT_EQ(in_pipe.size(), kHeaderBytes + piped.wav.frames_stored() * 2 * kChannels);
    EXPECT_EQ(in_pipe.find("RIFF", 1), std::string::npos) << "one header";
}

TEST(WavWriter, AWriteInterruptedWithoutAStopGoesOn)
{
    InterruptingSignal signal;
    g_stop = 0;
    PipedWriter piped;
    ASSERT_TRUE(piped.start());
    piped.wait_for_full();
    pthread_kill(piped.thread, SIGUSR1);
    std::future<size_t> read = std::async(std::launch::async, [&] { return drain(piped.fds[0]); });
    EXPECT_TRUE(piped.result());
    EXPECT_FALSE(piped.wav.stopped());
    EXPECT_TRUE(piped.wav.finish());
    EXPECT_EQ(read.get(), kHeaderBytes + piped.samples.size() * 2) << "every byte, once";
}

std::string file_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

uint32_t u32_at(const std::string &bytes, size_t at)
{
    auto byte = [&](size_t i) { return uint32_t{static_cast<uint8_t>(bytes[at + i])}; };
    return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

// Fault: a decode that reached 4 GiB failed the write, and zbplay called a
// WAV it kept whole "not written". The data takes the whole frames that fit,
// the writer says it is full, and finish() gives a WAV whose header tells
// its length.
TEST(WavWriter, AFullFileEndsWholeWithTheFramesThatFit)
{
    std::string path = zb::test::scratch_dir() + "/full.wav";
    constexpr uint64_t kMaxData = 1000;  // 166 frames of 6 bytes, and 4 bytes that hold no frame
    zb::host::WavWriter wav(kMaxData);
    ASSERT_TRUE(wav.open(path, 44100, kChannels, 7));
    std::vector<int16_t> frames(100 * kChannels, 0x1234);
    EXPECT_TRUE(wav.write(frames.data(), frames.size()));
    EXPECT_FALSE(wav.full());
    EXPECT_FALSE(wav.write(frames.data(), frames.size()));
    EXPECT_TRUE(wav.full());
    EXPECT_FALSE(wav.write(frames.data(), frames.size())) << "nothing more once full";
    EXPECT_TRUE(wav.finish()) << "a full file is no failure";
    EXPECT_EQ(wav.frames_stored(), 166u);
    std::string bytes = file_bytes(path);
    ASSERT_EQ(bytes.size(), kHeaderBytes + 166 * 2 * kChannels);
    EXPECT_EQ(u32_at(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(u32_at(bytes, kHeaderBytes - 4), bytes.size() - kHeaderBytes);
}

// Fault: two runs onto one output both wrote it (the header of one, the
// samples of both), and a file put under the name between the check and
// the open was emptied unchecked. A file another writer holds, or that
// holds something else than a WAV, is refused and stays as it was; the
// writer holds its file until it finishes.
TEST(WavWriter, OneWriterAFileAndNothingButAWavReplaced)
{
    std::string dir = zb::test::scratch_dir();
    std::string path = dir + "/one.wav", notes = dir + "/notes.wav";
    std::vector<int16_t> frames(1000 * kChannels, 0x1234);
    zb::host::WavWriter first;
    ASSERT_TRUE(first.open(path, 44100, kChannels, 7));
    ASSERT_TRUE(first.write(frames.data(), frames.size()));
    {
        zb::host::WavWriter second;
        EXPECT_FALSE(second.open(path, 8000, 1, 0));
        EXPECT_TRUE(second.found_writer());
        EXPECT_EQ(second.error(), "another zbplay is writing it");
    }
    ASSERT_TRUE(first.finish());
    std::string written = file_bytes(path);
    EXPECT_EQ(written.size(), kHeaderBytes + frames.size() * 2) << "the first writer's WAV alone";

    // Held by another process's lock (another zbplay), then let go.
    int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    zb::host::WavWriter held;
    EXPECT_FALSE(held.open(path, 44100, 2, 0));
    EXPECT_TRUE(held.found_writer());
    EXPECT_EQ(file_bytes(path), written);
    close(other);
    zb::host::WavWriter after;
    ASSERT_TRUE(after.open(path, 44100, 2, 0)) << after.error();
    EXPECT_TRUE(after.finish());
    EXPECT_EQ(file_bytes(path).size(), 44u) << "a WAV is replaced";

    std::ofstream(notes) << "my notes";
    zb::host::WavWriter over_notes;
    EXPECT_FALSE(over_notes.open(notes, 44100, 2, 0));
    EXPECT_TRUE(over_notes.found_other_file());
    EXPECT_EQ(file_bytes(notes), "my notes");
}

}  // namespace
