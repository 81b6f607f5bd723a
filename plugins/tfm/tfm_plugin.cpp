// ZB_TFM: TurboFM tunes (TFC and TFD) from the file image, played on two
// emulated YM2203 chips into mono 16-bit samples, 800 per decode call, until
// the output stays quiet.
#include "frame/library.h"
#include "frame/plugin.h"
#include "quiet_rule.h"
#include "tfm_player.h"

namespace {

using namespace zb::tfm;

constexpr uint32_t kOpenMode = 2;
constexpr uint32_t kMinHostVersion = 7600;
constexpr uint32_t kSliceSamples = 800;

struct tfm_private {
    uint32_t slice_samples;
    QuietRule quiet;
    tfm_player player;
};

audio_player g_descriptor = zb::make_descriptor({
    .name = "TFM",
    .description = "TFM Player",
    .extensions = ".tfc,.tfd",
    .pattern = "#?.(tfc|tfd)",
    .flags = PLAYER_NEEDS_IMAGE,
    .plugin_version = 10100,
});

uint32_t ZBPlug_TestPlayer(ZBPlugIFace *, const char *path, const uint8_t *, uint32_t, uint32_t)
{
    return zb::has_extension(path, "tfc") || zb::has_extension(path, "tfd") ? 2 : 0;
}

uint32_t ZBPlug_OpenPlayer(ZBPlugIFace *self, const char *path, Zumbra *block)
{
    if (block->open_mode != kOpenMode)
        return 0;
    auto *record = static_cast<tfm_private *>(IExec->AllocVec(sizeof(tfm_private), MEMF_SHARED | MEMF_CLEAR));
    block->plugin_data = record;
    if (!record)
        return zb::fail_open(self, block);
    record->slice_samples = kSliceSamples;
    block->pcm_buffer = static_cast<int16_t *>(IExec->AllocVec(kSliceSamples * sizeof(int16_t), MEMF_SHARED));
    if (!block->pcm_buffer ||
        !tfm_open(&record->player, path, block->file_data, block->file_data_size, kChipClock, kOutputRate))
        return zb::fail_open(self, block);
    zb::fill_block(block, {.frequency = kOutputRate, .channels = 1});
    return 1;
}

int32_t ZBPlug_DecodeFramePlayer(ZBPlugIFace *, Zumbra *block, int16_t *)
{
    auto *record = static_cast<tfm_private *>(block->plugin_data);
    if (!record || record->quiet.ended())
        return 0;
    tfm_player_render(&record->player, block->pcm_buffer, record->slice_samples);
    record->quiet.count(block->pcm_buffer, record->slice_samples);
    return static_cast<int32_t>(record->slice_samples);
}

void ZBPlug_ClosePlayer(ZBPlugIFace *, Zumbra *block)
{
    if (!block)
        return;
    if (auto *record = static_cast<tfm_private *>(block->plugin_data)) {
        tfm_close(&record->player);
        IExec->FreeVec(record);
    }
    IExec->FreeVec(block->pcm_buffer);
    zb::clear_stream_pointers(block);
}

constexpr zb::LibraryDefinition kDefinition = {
    .family = zb::Family::B,
    .ops =
        {
            .announce = zb::announce<g_descriptor, kMinHostVersion>,
            .open = ZBPlug_OpenPlayer,
            .close = ZBPlug_ClosePlayer,
            .decode = ZBPlug_DecodeFramePlayer,
            .test = ZBPlug_TestPlayer,
        },
};

}  // namespace

ZB_PLUGIN_LIBRARY("ZB_TFM.zbplug", 1, 1, "18.3.2008", kDefinition);
