// FFmpeg's libraries, loaded by hand when the first WMA stream opens rather
// than with the plug-in: libavformat alone brings over a hundred libraries
// with it, and a player that never opens a WMA file should not pay for them.
// The headers give the types; the calls go through this table.
#ifndef PLUGINS_WMA_FFMPEG_LIBRARY_H
#define PLUGINS_WMA_FFMPEG_LIBRARY_H

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <string>

#include "platform/dos.h"

namespace zb::wma {

// Every call the stream makes, with the library that holds it.
#define ZB_FFMPEG_CALLS(CALL)                                                                                          \
    CALL(avutil, av_log_set_level)                                                                                     \
    CALL(avutil, av_frame_alloc)                                                                                       \
    CALL(avutil, av_frame_free)                                                                                        \
    CALL(avutil, av_dict_get)                                                                                          \
    CALL(avutil, av_rescale_q)                                                                                         \
    CALL(avcodec, avcodec_find_decoder)                                                                                \
    CALL(avcodec, avcodec_alloc_context3)                                                                              \
    CALL(avcodec, avcodec_parameters_to_context)                                                                       \
    CALL(avcodec, avcodec_open2)                                                                                       \
    CALL(avcodec, avcodec_send_packet)                                                                                 \
    CALL(avcodec, avcodec_receive_frame)                                                                               \
    CALL(avcodec, avcodec_flush_buffers)                                                                               \
    CALL(avcodec, avcodec_free_context)                                                                                \
    CALL(avcodec, av_packet_alloc)                                                                                     \
    CALL(avcodec, av_packet_free)                                                                                      \
    CALL(avcodec, av_packet_unref)                                                                                     \
    CALL(avformat, av_find_input_format)                                                                               \
    CALL(avformat, avformat_open_input)                                                                                \
    CALL(avformat, avformat_find_stream_info)                                                                          \
    CALL(avformat, av_read_frame)                                                                                      \
    CALL(avformat, av_seek_frame)                                                                                      \
    CALL(avformat, avformat_close_input)

struct FfmpegCalls {
#define ZB_FFMPEG_CALL_MEMBER(library, name) decltype(&::name) name;
    ZB_FFMPEG_CALLS(ZB_FFMPEG_CALL_MEMBER)
#undef ZB_FFMPEG_CALL_MEMBER
};

// The file names of the three libraries, in the order they load.
struct FfmpegLibraryNames {
    const char *avutil;
    const char *avcodec;
    const char *avformat;
};

// The versions the plug-in was built against ("libavutil.so.57" and so on).
extern const FfmpegLibraryNames kFfmpegLibraries;

// Loads the libraries `names` gives through the platform (`dos`, whose
// loader lock every load of the process takes) and fills `calls`. False when
// a library cannot be loaded or a call is missing, with `why` naming it and,
// for a library, the loader's reason. The libraries stay loaded for the life
// of the process: their own dependencies allocate at load time and never
// free it.
bool load_ffmpeg(DOSIFace &dos, const FfmpegLibraryNames &names, FfmpegCalls &calls, std::string &why);

// kFfmpegLibraries, loaded by the first call that can load them, with
// FFmpeg's log made quiet (a damaged file is reported by its result alone);
// later calls answer from it. A load that failed is tried again by the next
// call: what failed it (memory, above all) may be back by then. Null when
// the libraries are not loaded, with `why` saying what failed ("not enough
// memory to load FFmpeg" when the room it takes is not there). From any
// task.
const FfmpegCalls *ffmpeg(DOSIFace &dos, std::string &why);

}  // namespace zb::wma

#endif
