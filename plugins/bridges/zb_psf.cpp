// ZB_PSF: PlayStation sound files, played by the PSF engine module in a
// process of its own.
#include <cstring>

#include "bridge_common.h"
#include "frame/plugin.h"
#include "frame/stream.h"
#include "process_bridge.h"

namespace {

using zb::bridges::ProcessModule;

constexpr uint32_t kOpenMode = 1;
// Sizes both the allocation in ZBPlug_OpenPlayer and the limit handed to decode_stereo, so the two
// must stay equal: 196608 bytes, or 49152 stereo frames of 16-bit samples.
constexpr uint32_t kBufferBytes = 0x30000;
constexpr ProcessModule kModule = {"ZB_PSF.zbplug", "PROGDIR:Plugins/data/ZBPSF.bin", "ZBPSF.bin", 0};

audio_player g_descriptor = zb::make_descriptor({
    .name = "PSF",
    .description = "Playstation Sound Format Player",
    .extensions = ".psf",
    .pattern = "#?.psf",
    .flags = PLAYER_OPENS_PATH,
    .plugin_version = 10300,
});

uint32_t ZBPlug_TestPlayer(ZBPlugIFace *, const char *path, const uint8_t *header, uint32_t header_len, uint32_t)
{
    // Tested before the signature, so a psflib file is refused even when it starts with the PSF
    // bytes.
    if (zb::has_extension(path, "psflib"))
        return 0;
    // With four bytes at hand the signature alone decides: a file named .psf whose fourth byte is
    // 2 gets 0 here. The name counts only for a shorter header.
    if (header_len > 3)
        return memcmp(header, "PSF\x01", 4) == 0 ? 1 : 0;
    return zb::has_extension(path, "psf") ? 1 : 0;
}

// The module reports a failed start by ending with a return code and no
// song; either one fails the open.
bool started(const psf_player_msg *msg) { return msg->return_code == 0 && msg->info; }

uint32_t ZBPlug_OpenPlayer(ZBPlugIFace *self, const char *path, Zumbra *block)
{
    if (block->open_mode != kOpenMode)
        return 0;
    bool ok = zb::bridges::make_message<psf_player_msg>(kModule, block);
    auto *msg = zb::bridges::message_of<psf_player_msg>(block);
    // The message gets its own copy of the path, which release_stream frees; a null path becomes
    // an empty string.
    if (ok)
        ok = (msg->path = IUtility->ASPrintf("%s", path ? path : "")) != nullptr;
    if (ok) {
        msg->pcm_buffer = static_cast<int16_t *>(IExec->AllocVec(kBufferBytes, MEMF_SHARED));
        block->pcm_buffer = msg->pcm_buffer;
        // Left and right samples alternate in one buffer, so the right channel starts one int16_t
        // in. The null test keeps a failed allocation from giving a non-null pointer.
        block->pcm_right = msg->pcm_buffer ? msg->pcm_buffer + 1 : nullptr;
        ok = msg->pcm_buffer != nullptr;
    }
    // The order matters: the module starts only once path and buffer are in the message, and its
    // answer is read only after start_module succeeds.
    if (!ok || !zb::bridges::start_module<psf_player_msg>(kModule, block) || !started(msg))
        return zb::fail_open(self, block);

    const psf_info *info = msg->info;
    // A total_ms of -1 is turned into 0; a plain cast would give 4294967295 ms.
    zb::fill_block(block, {.frequency = zb::bridges::kSampleRate,
                           .channels = 2,
                           .play_time_ms = info->total_ms == -1 ? 0u : static_cast<uint32_t>(info->total_ms)});
    zb::bridges::copy_game_title(block->title, info->game, info->title);
    if (info->genre)
        zb::copy_text(block->genre, info->genre);
    zb::copy_text(block->comment, info->comment);
    return 1;
}

void release_stream(zb::bridges::ProcessStream<psf_player_msg> &stream)
{
    // pcm_buffer is null here if its allocation failed, which FreeVec accepts.
    zb::bridges::release_message(stream, [](psf_player_msg &owned) {
        IExec->FreeVec(owned.pcm_buffer);
        IExec->FreeVec(owned.path);
    });
}

constexpr zb::LibraryDefinition kDefinition = {
    .family = zb::Family::B,
    .record = zb::own_stream_record<zb::bridges::ProcessStream<psf_player_msg>, release_stream>(),
    .ops =
        {
            .announce = zb::announce<g_descriptor, zb::bridges::kMinHostVersion>,
            .open = ZBPlug_OpenPlayer,
            .decode = zb::bridges::decode_stereo<psf_player_msg, kBufferBytes>,
            .test = ZBPlug_TestPlayer,
        },
};

}  // namespace

ZB_PLUGIN_LIBRARY("ZB_PSF.zbplug", 1, 3, "22.11.2007", kDefinition);
