// ZB_BS: Soundmon modules, played by the Soundmon engine module in a process
// of its own. The module reads, and converts in place, a copy of the file
// image that the message owns: a module given up on may still be reading it
// after the player has freed its own.
#include <cstring>

#include "bridge_common.h"
#include "frame/plugin.h"
#include "frame/stream.h"
#include "process_bridge.h"

namespace {

using zb::bridges::ProcessModule;

constexpr uint32_t kOpenMode = 2;
constexpr uint32_t kBufferBytes = 3528;  // one 50 Hz tick of stereo at 44100 Hz
constexpr ProcessModule kModule = {"ZB_BS.zbplug", "PROGDIR:Plugins/data/ZB_BS.bin", "ZB_BS.bin", 0x100000};

audio_player g_descriptor = zb::make_descriptor({
    .name = "BS",
    .description = "Soundmon Module Player",
    .extensions = ".bs",
    .pattern = "#?.bs",
    .flags = PLAYER_NEEDS_IMAGE,
    .plugin_version = 10200,
});

uint32_t ZBPlug_TestPlayer(ZBPlugIFace *, const char *, const uint8_t *header, uint32_t header_len, uint32_t)
{
    if (header_len < 30)
        return 0;
    const uint8_t *mark = header + 26;
    bool known = memcmp(mark, "V.3", 3) == 0 || memcmp(mark, "V.2", 3) == 0 || memcmp(mark, "BPSM", 4) == 0;
    return known ? 2 : 0;
}

uint32_t ZBPlug_OpenPlayer(ZBPlugIFace *self, const char *, Zumbra *block)
{
    if (block->open_mode != kOpenMode)
        return 0;
    bool ok = zb::bridges::make_message<bs_player_msg>(kModule, block);
    auto *msg = zb::bridges::message_of<bs_player_msg>(block);
    if (ok) {
        msg->file_data = static_cast<uint8_t *>(IExec->AllocVec(block->file_data_size, MEMF_SHARED));
        ok = msg->file_data != nullptr;
    }
    if (ok) {
        if (block->file_data_size)
            memcpy(msg->file_data, block->file_data, block->file_data_size);
        msg->file_data_size = block->file_data_size;
        msg->pcm_buffer_size = kBufferBytes;
        msg->pcm_buffer = static_cast<int16_t *>(IExec->AllocVec(kBufferBytes, MEMF_SHARED));
        block->pcm_buffer = msg->pcm_buffer;
        block->pcm_right = msg->pcm_buffer ? msg->pcm_buffer + 1 : nullptr;
        ok = msg->pcm_buffer != nullptr;
    }
    if (!ok || !zb::bridges::start_module<bs_player_msg>(kModule, block) || msg->return_code != 0)
        return zb::fail_open(self, block);
    zb::fill_block(
        block, {.frequency = zb::bridges::kSampleRate, .channels = 2, .play_time_ms = msg->play_time_ms, .genre = ""});
    return 1;
}

void release_stream(zb::bridges::ProcessStream<bs_player_msg> &stream)
{
    zb::bridges::release_message(stream, [](bs_player_msg &owned) {
        IExec->FreeVec(owned.pcm_buffer);
        IExec->FreeVec(owned.file_data);
    });
}

constexpr zb::LibraryDefinition kDefinition = {
    .family = zb::Family::B,
    .record = zb::own_stream_record<zb::bridges::ProcessStream<bs_player_msg>, release_stream>(),
    .ops =
        {
            .announce = zb::announce<g_descriptor, zb::bridges::kMinHostVersion>,
            .open = ZBPlug_OpenPlayer,
            .decode = zb::bridges::decode_stereo<bs_player_msg, kBufferBytes>,
            .test = ZBPlug_TestPlayer,
        },
};

}  // namespace

ZB_PLUGIN_LIBRARY("ZB_BS.zbplug", 1, 2, "3.12.2007", kDefinition);
