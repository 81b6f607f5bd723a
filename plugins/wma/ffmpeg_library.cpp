#include "ffmpeg_library.h"

#include <dlfcn.h>

#include <mutex>

extern "C" {
#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/version.h>
}

namespace zb::wma {

const FfmpegLibraryNames kFfmpegLibraries = {
    .avutil = "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
    .avcodec = "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
    .avformat = "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
};

bool load_ffmpeg(const FfmpegLibraryNames &names, FfmpegCalls &calls, std::string &missing)
{
    struct {
        void *avutil, *avcodec, *avformat;
    } handles{};
    for (auto [handle, name] : {std::pair{&handles.avutil, names.avutil}, std::pair{&handles.avcodec, names.avcodec},
                                std::pair{&handles.avformat, names.avformat}}) {
        *handle = dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!*handle) {
            missing = name;
            return false;
        }
    }
#define ZB_FFMPEG_CALL_LOAD(library, name)                                                                             \
    calls.name = reinterpret_cast<decltype(&::name)>(dlsym(handles.library, #name));                                   \
    if (!calls.name) {                                                                                                 \
        missing = std::string(names.library) + ": " #name;                                                             \
        return false;                                                                                                  \
    }
    ZB_FFMPEG_CALLS(ZB_FFMPEG_CALL_LOAD)
#undef ZB_FFMPEG_CALL_LOAD
    return true;
}

const FfmpegCalls *ffmpeg(std::string &missing)
{
    static std::once_flag once;
    static FfmpegCalls calls;
    static bool loaded = false;
    static std::string first_missing;
    std::call_once(once, [] {
        loaded = load_ffmpeg(kFfmpegLibraries, calls, first_missing);
        if (loaded)
            calls.av_log_set_level(AV_LOG_QUIET);
    });
    missing = first_missing;
    return loaded ? &calls : nullptr;
}

}  // namespace zb::wma
