// The WMA stream below the plug-in: a frame delivered in parts, a packet's
// output that does not fit the buffer kept for the next call, memory that
// runs out told from the file's end, and FFmpeg loaded by hand. The sample conversion itself is tested with the other
// frame conversions.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "support/limited_run.h"
#include "wma_fixture.h"
#include "wma_stream.h"

namespace {

using namespace zb::wma;

// The platform's dos interface, through which FFmpeg loads.
DOSIFace &dos()
{
    static DOSIFace *dos = [] {
        Library *library = zb::platform::exec()->OpenLibrary("dos.library", 50);
        return reinterpret_cast<DOSIFace *>(zb::platform::exec()->GetInterface(library, "main", 1, nullptr));
    }();
    return *dos;
}

// A planar frame delivered into a buffer smaller than it, call after call.
TEST(WmaConversion, FrameLargerThanTheBufferIsDeliveredInParts)
{
    AVFrame *frame = av_frame_alloc();
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->nb_samples = 1000;
    av_channel_layout_default(&frame->ch_layout, 2);
    ASSERT_EQ(av_frame_get_buffer(frame, 0), 0);
    for (int i = 0; i < 1000; ++i) {
        reinterpret_cast<float *>(frame->extended_data[0])[i] = static_cast<float>(i) / 32768;
        reinterpret_cast<float *>(frame->extended_data[1])[i] = static_cast<float>(-i) / 32768;
    }
    std::vector<int16_t> out(2 * 300 + 2, 0x5A5A);  // a guard pair after the buffer
    uint32_t offset = 0;
    std::vector<uint32_t> parts;
    std::vector<int16_t> all;
    while (offset < 1000) {
        uint32_t got = take_frames(*frame, 2, offset, out.data(), 300);
        parts.push_back(got);
        all.insert(all.end(), out.begin(), out.begin() + got * 2);
        EXPECT_EQ(out[600], 0x5A5A);
        EXPECT_EQ(out[601], 0x5A5A);
    }
    EXPECT_EQ(parts, (std::vector<uint32_t>{300, 300, 300, 100}));
    ASSERT_EQ(all.size(), 2000u);
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(all[2 * i], i);
        EXPECT_EQ(all[2 * i + 1], -i);
    }
    av_frame_free(&frame);
}

// Fault: a packet's output was written into the buffer without a bound. With
// room for 100 frames per call, every call stays within it and the calls
// together give what calls with room to spare give.
TEST(WmaStream, OutputBeyondTheBufferWaitsForTheNextCall)
{
    std::string path = zb::test::wma_file(44100, 2, {"-c:a", "wmav2"});
    ASSERT_FALSE(path.empty());
    auto decode_all = [&](uint32_t capacity, uint32_t &largest) {
        WmaStream stream{};
        std::vector<int16_t> all, buffer(capacity * 2);
        largest = 0;
        std::string why;
        const FfmpegCalls *av = ffmpeg(dos(), why);
        EXPECT_NE(av, nullptr) << why;
        EXPECT_TRUE(av && open(stream, *av, path.c_str()));
        while (uint32_t frames = decode_packet(stream, buffer.data(), capacity)) {
            largest = std::max(largest, frames);
            all.insert(all.end(), buffer.begin(), buffer.begin() + frames * 2);
        }
        close(stream);
        return all;
    };
    uint32_t largest_small = 0, largest_roomy = 0;
    std::vector<int16_t> small = decode_all(100, largest_small);
    std::vector<int16_t> roomy = decode_all(kBufferBytes / 4, largest_roomy);
    EXPECT_EQ(largest_small, 100u);
    EXPECT_GT(largest_roomy, 100u);
    EXPECT_GT(roomy.size(), 44100u * 2 * 2);
    EXPECT_TRUE(small == roomy);
}

// Every byte the heap can still give, held until release(): the next
// allocation of the process fails, wherever it is made.
class HeapFiller {
public:
    void fill()
    {
        for (size_t size : {size_t{1} << 20, size_t{1} << 16, size_t{1} << 12, size_t{256}, size_t{16}})
            while (void *chunk = malloc(size)) {
                *static_cast<void **>(chunk) = held_;
                held_ = chunk;
            }
    }
    void release()
    {
        while (held_) {
            void *next = *static_cast<void **>(held_);
            free(held_);
            held_ = next;
        }
    }

private:
    void *held_ = nullptr;
};

// The stack grown now, while memory is there, by as much as the decode may
// take of it.
[[gnu::noinline]] void grow_stack()
{
    volatile char room[512 << 10];
    for (size_t i = 0; i < sizeof room; i += 4096)
        room[i] = 0;
}

[[noreturn]] void fail(const char *what)
{
    fprintf(stderr, "%s\n", what);
    _exit(1);
}

// Opens `path`, decodes a little, and decodes on with no memory left to the
// process: the stream stops for want of memory, and stays stopped once
// memory is back.
[[noreturn]] void decode_until_memory_runs_out(const std::string &path)
{
    std::string why;
    const FfmpegCalls *av = ffmpeg(dos(), why);
    WmaStream stream{};
    if (!av || !open(stream, *av, path.c_str()))
        fail("the file did not open");
    std::vector<int16_t> buffer(kBufferBytes / 2);
    uint32_t capacity = kBufferBytes / 4;
    if (!decode_packet(stream, buffer.data(), capacity) || !decode_packet(stream, buffer.data(), capacity))
        fail("the first packets did not decode");
    grow_stack();
    rlimit lifted{};
    getrlimit(RLIMIT_AS, &lifted);
    rlimit none_left = {zb::test::mapped_bytes(), lifted.rlim_max};
    HeapFiller filler;
    if (setrlimit(RLIMIT_AS, &none_left) != 0)
        fail("the limit could not be set");
    filler.fill();
    // The file holds 3 s of packets: the loop ends with them or sooner.
    while (decode_packet(stream, buffer.data(), capacity)) {
    }
    bool out_of_memory = stream.out_of_memory, draining = stream.draining;
    filler.release();
    setrlimit(RLIMIT_AS, &lifted);
    if (!out_of_memory || draining)
        fail(draining ? "the stream ended as at the file's end" : "the stream did not run out of memory");
    if (decode_packet(stream, buffer.data(), capacity))
        fail("the stream went on after memory ran out");
    close(stream);
    _exit(0);
}

// Fault: a failed allocation in FFmpeg (a packet read, a frame decoded)
// ended the stream as if the file ended, and the player kept the shortened
// WAV as whole. In a process of its own, since the limit holds for it all.
TEST(WmaStream, MemoryThatRunsOutIsNoEndOfTheFile)
{
#ifdef ZB_SANITIZED
    GTEST_SKIP() << "the address sanitizer's shadow memory does not fit a memory limit";
#endif
    std::string path = zb::test::wma_file(44100, 2, {"-c:a", "wmav2"});
    ASSERT_FALSE(path.empty());
    EXPECT_EXIT(decode_until_memory_runs_out(path), ::testing::ExitedWithCode(0), "");
}

// A library that cannot be loaded is named with the loader's reason, and
// nothing is taken from the others; the real ones give every call.
// Fault: the reason was dropped, so that a library the loader could not map
// for want of memory read as a missing one.
TEST(WmaFfmpegLibrary, LibraryThatDoesNotLoadIsNamedWithTheLoadersReason)
{
    FfmpegCalls calls{};
    std::string why;
    FfmpegLibraryNames names = kFfmpegLibraries;
    names.avcodec = "libzb-no-such-avcodec.so.1";
    EXPECT_FALSE(load_ffmpeg(dos(), names, calls, why));
    EXPECT_EQ(why, "libzb-no-such-avcodec.so.1 (libzb-no-such-avcodec.so.1: cannot open shared object file: No such "
                   "file or directory)");
    EXPECT_EQ(calls.av_read_frame, nullptr);

    ASSERT_TRUE(load_ffmpeg(dos(), kFfmpegLibraries, calls, why)) << why;
    EXPECT_EQ(calls.av_read_frame, &av_read_frame);
    EXPECT_EQ(calls.av_log_set_level, &av_log_set_level);
}

}  // namespace
