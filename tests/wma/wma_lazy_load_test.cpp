// FFmpeg loads with the first WMA stream that opens, not with the plug-in: a
// player that never opens a WMA file never maps libavformat and the hundred
// libraries it brings; and a load that failed is tried again by the next
// open. Its own executable, which links no FFmpeg library.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

extern "C" {
#include <libavformat/version_major.h>
#include <libavutil/macros.h>
}

#include "host/stream.h"
#include "support/audio.h"
#include "support/limited_run.h"
#include "support/plugin_stream.h"
#include "support/run.h"
#include "wma_fixture.h"

namespace {

const char *const kAvformat = "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);

bool is_mapped(const char *name)
{
    void *handle = dlopen(name, RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

TEST(WmaLazyLoad, FfmpegLoadsWithTheFirstStreamNotWithThePlugin)
{
    ASSERT_FALSE(is_mapped(kAvformat)) << "the test itself must not bring FFmpeg";
    const zb::host::Plugin &wma = zb::test::built_plugin("ZB_WMA.zbplug");
    EXPECT_FALSE(is_mapped(kAvformat)) << "loading the plug-in mapped FFmpeg";

    std::string path = zb::test::wma_file(22050, 1, {"-c:a", "wmav2"});
    ASSERT_FALSE(path.empty());
    zb::host::Stream stream(wma);
    std::string error;
    ASSERT_TRUE(stream.open(path, 1, error)) << error;
    EXPECT_TRUE(is_mapped(kAvformat));
    std::vector<int16_t> samples;
    EXPECT_GT(stream.decode(samples), 0);
    stream.close();
}

// What the process holds now of what `resource` limits, in its unit: KiB of
// address space, or the lowest free descriptor.
rlim_t in_use(int resource)
{
    if (resource == RLIMIT_NOFILE) {
        int lowest_free = dup(STDERR_FILENO);
        close(lowest_free);
        return static_cast<rlim_t>(lowest_free);
    }
    return zb::test::mapped_bytes();
}

struct PassingShortage {
    const char *name;
    int resource;
    rlim_t room;         // above what the process holds: not enough to load FFmpeg
    const char *reason;  // what the failed open says
};

[[noreturn]] void fail(const std::string &what)
{
    fprintf(stderr, "%s\n", what.c_str());
    _exit(1);
}

// In a process that has not loaded FFmpeg: the first WMA open under the
// shortage fails with its reason; with the limit lifted, the next plays the
// file as a fresh process (zbplay) does.
[[noreturn]] void first_open_fails_then_plays(const PassingShortage &shortage)
{
    if (is_mapped(kAvformat))
        fail("FFmpeg was loaded before the first open");
    std::string path = zb::test::wma_file(22050, 2, {"-c:a", "wmav2"});
    zb::test::RunResult fresh_run = zb::test::run({zb::test::zbplay(), path, "-q", "-o", path + ".wav"});
    zb::test::Wav fresh;
    if (path.empty() || fresh_run.exit_code != 0 || !zb::test::read_wav(path + ".wav", fresh))
        fail("no fixture: " + fresh_run.out);
    const zb::host::Plugin &wma = zb::test::built_plugin("ZB_WMA.zbplug");
    rlimit lifted{};
    getrlimit(shortage.resource, &lifted);
    rlimit tight = {in_use(shortage.resource) + shortage.room, lifted.rlim_max};
    if (setrlimit(shortage.resource, &tight) != 0)
        fail("the limit could not be set");
    {
        zb::host::Stream stream(wma);
        std::string error;
        if (stream.open(path, 1, error))
            fail("opened under the limit");
        if (error.find(shortage.reason) == std::string::npos)
            fail("the first open's error: " + error);
    }
    setrlimit(shortage.resource, &lifted);
    zb::test::Played played = zb::test::play(wma, path);
    if (!played.opened)
        fail("the open with the limit lifted failed");
    if (played.samples != fresh.samples)
        fail("played " + std::to_string(played.samples.size()) + " samples, not the " +
             std::to_string(fresh.samples.size()) + " a fresh process plays");
    _exit(0);
}

// Fault: FFmpeg's load was tried once per process and a failure kept with a
// success: after an open made while the address space was short, every WMA
// open of the process failed the same way, after memory was back. Each
// shortage in a fresh process: short of address space the load is not
// begun; short of descriptors the loader cannot open a library, and says so.
TEST(WmaLazyLoad, LoadThatFailedIsTriedAgainAtTheNextOpen)
{
    const PassingShortage shortages[] = {
#ifndef ZB_SANITIZED  // the address sanitizer's shadow memory does not fit a limit
        {"address space", RLIMIT_AS, rlim_t{64} << 20, "WMA: not enough memory to load FFmpeg"},
#endif
        {"descriptors", RLIMIT_NOFILE, 0, "WMA: cannot load libav"},
    };
    // Each shortage in a process of its own that runs this test alone.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const PassingShortage &shortage : shortages) {
        EXPECT_EXIT(first_open_fails_then_plays(shortage), ::testing::ExitedWithCode(0), "") << shortage.name;
    }
}

}  // namespace
