// FFmpeg loads with the first WMA stream that opens, not with the plug-in: a
// player that never opens a WMA file never maps libavformat and the hundred
// libraries it brings. Its own executable, which links no FFmpeg library.
#include <dlfcn.h>
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/version_major.h>
#include <libavutil/macros.h>
}

#include "host/stream.h"
#include "support/plugin_stream.h"
#include "wma_fixture.h"

namespace {

bool is_mapped(const char *name)
{
    void *handle = dlopen(name, RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

TEST(WmaLazyLoad, FfmpegLoadsWithTheFirstStreamNotWithThePlugin)
{
    const char *avformat = "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);
    ASSERT_FALSE(is_mapped(avformat)) << "the test itself must not bring FFmpeg";
    const zb::host::Plugin &wma = zb::test::built_plugin("ZB_WMA.zbplug");
    EXPECT_FALSE(is_mapped(avformat)) << "loading the plug-in mapped FFmpeg";

    std::string path = zb::test::wma_file(22050, 1, {"-c:a", "wmav2"});
    ASSERT_FALSE(path.empty());
    zb::host::Stream stream(wma);
    std::string error;
    ASSERT_TRUE(stream.open(path, 1, error)) << error;
    EXPECT_TRUE(is_mapped(avformat));
    std::vector<int16_t> samples;
    EXPECT_GT(stream.decode(samples), 0);
    stream.close();
}

}  // namespace
