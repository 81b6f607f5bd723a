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

void ZBPlug_ClosePlayer(ZBPlugIFace *, Zumbra *block)
{
    if (!block)
        return;
    if (auto *stream = static_cast<zb::mpc::MpcStream *>(block->plugin_data)) {
        zb::mpc::close(*stream);
        IExec->FreeVec(stream);
    }
    IExec->FreeVec(block->pcm_buffer);
    zb::clear_stream_pointers(block);
}

uint32_t ZBPlug_InitPlayer(ZBPlugIFace *self, Zumbra *block, uint32_t)
{
    block->plugin_data = IExec->AllocVec(sizeof(zb::mpc::MpcStream), MEMF_SHARED | MEMF_CLEAR);
    block->pcm_buffer = static_cast<int16_t *>(IExec->AllocVec(zb::mpc::kBufferBytes, MEMF_SHARED | MEMF_CLEAR));
    if (!block->plugin_data || !block->pcm_buffer)
        return zb::fail_open(self, block);
    block->pcm_right = block->pcm_buffer + 2;
    return 1;
}

uint32_t ZBPlug_OpenPlayer(ZBPlugIFace *self, const char *path, Zumbra *block)
{
    auto *stream = static_cast<zb::mpc::MpcStream *>(block->plugin_data);
    if (!stream || !block->pcm_buffer || !path || !zb::mpc::open(*stream, path))
        return zb::fail_open(self, block);
    // No text field is written: the block keeps what it held.
    block->frequency = stream->info.sample_freq;
    block->channel_count = stream->info.channels;
    block->bytes_per_sample = 2;
    block->play_time_ms = zb::mpc::play_time_ms(stream->info);
    block->bitrate_kbps = zb::mpc::bitrate_kbps(stream->info);
    block->interleaved = 1;
    block->stereo_mix = 0;
    block->subsong = 1;
    block->subsong_count = 0;
    return 1;
}

int32_t ZBPlug_DecodeFramePlayer(ZBPlugIFace *, Zumbra *block, int16_t *)
{
    auto *stream = static_cast<zb::mpc::MpcStream *>(block->plugin_data);
    if (!stream || !block->pcm_buffer)
        return 0;
    return static_cast<int32_t>(zb::mpc::decode_frame(*stream, block->pcm_buffer));
}

int32_t ZBPlug_SeekPlayer(ZBPlugIFace *, Zumbra *block, uint32_t seconds)
{
    auto *stream = static_cast<zb::mpc::MpcStream *>(block->plugin_data);
    if (!stream || !zb::mpc::seek(*stream, seconds))
        return -2;
    return static_cast<int32_t>(seconds);
}

constexpr zb::LibraryDefinition kDefinition = {
    .family = zb::Family::A,
    .ops =
        {
            .announce = zb::announce<g_descriptor, kMinHostVersion>,
            .init = ZBPlug_InitPlayer,
            .open = ZBPlug_OpenPlayer,
            .close = ZBPlug_ClosePlayer,
            .decode = ZBPlug_DecodeFramePlayer,
            .test = ZBPlug_TestPlayer,
            .seek = ZBPlug_SeekPlayer,
        },
};

}  // namespace

ZB_PLUGIN_LIBRARY("ZB_MPC.zbplug", 51, 1, "10.2.2007", kDefinition);
