#include "ffmpeg_library.h"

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

bool load_ffmpeg(DOSIFace &dos, const FfmpegLibraryNames &names, FfmpegCalls &calls, std::string &why)
{
    constexpr uint32_t kReasonBytes = 512;
    struct {
        void *avutil, *avcodec, *avformat;
    } handles{};
    for (auto [handle, name] : {std::pair{&handles.avutil, names.avutil}, std::pair{&handles.avcodec, names.avcodec},
                                std::pair{&handles.avformat, names.avformat}}) {
        char reason[kReasonBytes] = "";
        *handle = dos.LoadSystemLibrary(name, reason, kReasonBytes);
        if (!*handle) {
            why = std::string(name) + " (" + reason + ")";
            return false;
        }
    }
#define ZB_FFMPEG_CALL_LOAD(library, name)                                                                             \
    calls.name = reinterpret_cast<decltype(&::name)>(dos.SystemLibrarySymbol(handles.library, #name));                 \
    if (!calls.name) {                                                                                                 \
        why = std::string(names.library) + ": " #name;                                                                 \
        return false;                                                                                                  \
    }
    ZB_FFMPEG_CALLS(ZB_FFMPEG_CALL_LOAD)
#undef ZB_FFMPEG_CALL_LOAD
    return true;
}

const FfmpegCalls *ffmpeg(DOSIFace &dos, std::string &why)
{
    static std::once_flag once;
    static FfmpegCalls calls;
    static bool loaded = false;
    static std::string first_why;
    std::call_once(once, [&dos] {
        loaded = load_ffmpeg(dos, kFfmpegLibraries, calls, first_why);
        if (loaded)
            calls.av_log_set_level(AV_LOG_QUIET);
    });
    why = first_why;
    return loaded ? &calls : nullptr;
}

}  // namespace zb::wma
