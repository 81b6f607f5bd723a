// ZB_MPC: Musepack stream-version-7 files, opened by path and decoded one
// frame per call by libmpcdec; seeking by seconds. The format's texts are
// not reported.
#include <cstring>

#include "frame/library.h"
#include "frame/plugin.h"
#include "frame/stream.h"
#include "mpc_stream.h"

namespace {

constexpr uint32_t kMinHostVersion = 8200;
// How much of the header the test reads for the stream marker.
constexpr uint32_t kTestBytes = 11;

// Everything of one stream, at plugin_data.
struct MpcRecord {
    zb::mpc::MpcStream stream;
    int16_t *samples;  // published at pcm_buffer
};

audio_player g_descriptor = zb::make_descriptor({
    .name = "MPC",
    .description = "MPC",
    .extensions = ".mpc",
    .pattern = nullptr,
    .flags = PLAYER_OPENS_PATH | PLAYER_CAN_SEEK,
    .plugin_version = 10400,
    .credits = "The Zumbra plug-ins project\nUses libmpcdec under BSD License.\nPorted by the Zumbra plug-ins project",
});

// "MP+" within the first 11 header bytes, read as text up to the first NUL:
// a file with a tag in front, and the later "MPCK" streams, are not taken.
uint32_t ZBPlug_TestPlayer(ZBPlugIFace *, const char *, const uint8_t *header, uint32_t header_len, uint32_t)
{
    return zb::header_text_contains(header, header_len, kTestBytes, "MP+") ? 1 : 0;
}

uint32_t ZBPlug_InitPlayer(ZBPlugIFace *self, Zumbra *block, uint32_t)
{
    MpcRecord *record = zb::new_stream<MpcRecord>(block);
    if (!record || !zb::publish_sample_buffer(block, record->samples, zb::mpc::kBufferBytes, 2))
        return zb::fail_open(self, block);
    return 1;
}

uint32_t ZBPlug_OpenPlayer(ZBPlugIFace *self, const char *path, Zumbra *block)
{
    auto *record = zb::stream_to_open<MpcRecord>(block, path);
    if (!record)
        return zb::fail_open(self, block);
    if (!zb::mpc::open(record->stream, path)) {
        if (record->stream.out_of_memory)
            IExec->DebugPrintF("not enough memory to decode %s\n", zb::shown_name(path).c_str());
        return zb::fail_open(self, block);
    }
    // No text field is written: the block keeps what it held.
    const auto &info = record->stream.info;
    zb::fill_block(block, {.frequency = info.sample_freq,
                           .channels = info.channels,
                           .play_time_ms = zb::mpc::play_time_ms(info),
                           .bitrate_kbps = zb::mpc::bitrate_kbps(info),
                           .stereo_mix = 0,
                           .subsong = 1,
                           .title = zb::kLeaveText,
                           .artist = zb::kLeaveText,
                           .album = zb::kLeaveText,
                           .comment = zb::kLeaveText});
    return 1;
}

int32_t ZBPlug_DecodeFramePlayer(ZBPlugIFace *, Zumbra *block, int16_t *)
{
    auto *record = zb::stream_of<MpcRecord>(block);
    if (!record || !block->pcm_buffer)
        return 0;
    uint32_t frames = zb::mpc::decode_frame(record->stream, block->pcm_buffer);
    // Memory that runs out is no end of the stream: the player hears of a
    // failure.
    if (!frames && record->stream.out_of_memory) {
        IExec->DebugPrintF("not enough memory to decode on\n");
        return -1;
    }
    return static_cast<int32_t>(frames);
}

int32_t ZBPlug_SeekPlayer(ZBPlugIFace *, Zumbra *block, uint32_t seconds)
{
    auto *record = zb::stream_of<MpcRecord>(block);
    if (!record || !zb::mpc::seek(record->stream, seconds))
        return -2;
    return static_cast<int32_t>(seconds);
}

void release_stream(MpcRecord &record)
{
    zb::mpc::close(record.stream);
    IExec->FreeVec(record.samples);
}

constexpr zb::LibraryDefinition kDefinition = {
    .family = zb::Family::A,
    .record = zb::stream_record<MpcRecord, release_stream>(),
    .ops =
        {
            .announce = zb::announce<g_descriptor, kMinHostVersion>,
            .init = ZBPlug_InitPlayer,
            .open = ZBPlug_OpenPlayer,
            .decode = ZBPlug_DecodeFramePlayer,
            .test = ZBPlug_TestPlayer,
            .seek = ZBPlug_SeekPlayer,
        },
};

}  // namespace

ZB_PLUGIN_LIBRARY("ZB_MPC.zbplug", 51, 1, "10.2.2007", kDefinition);
