#include "ffmpeg_library.h"

#include <mutex>

#include "headroom/headroom.h"

extern "C" {
#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/version.h>
}

namespace zb::wma {

namespace {

// What loading FFmpeg's libraries takes, with the libraries they bring and
// what their set-up allocates, measured in a process that had loaded the C
// and C++ runtimes alone: 177.5 MiB of address space, 30 MiB of it data.
// A little to spare: another build of them may take a little more.
constexpr size_t kLoadSpaceBytes = size_t{184} << 20;
constexpr size_t kLoadDataBytes = size_t{32} << 20;

}  // namespace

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
    static std::mutex lock;
    static FfmpegCalls calls;
    static bool loaded = false;
    std::lock_guard<std::mutex> hold(lock);
    if (loaded)
        return &calls;
    // A dependency's set-up (GLib's) aborts the process where an allocation
    // of its own fails: the load starts only while room for all of it is
    // there.
    if (!headroom::available(kLoadSpaceBytes, kLoadDataBytes)) {
        why = "not enough memory to load FFmpeg";
        return nullptr;
    }
    why = "cannot load ";
    std::string reason;
    if (!load_ffmpeg(dos, kFfmpegLibraries, calls, reason)) {
        why += reason;
        return nullptr;
    }
    calls.av_log_set_level(AV_LOG_QUIET);
    loaded = true;
    return &calls;
}

}  // namespace zb::wma
