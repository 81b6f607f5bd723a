// ZB_TFM: TurboFM tunes (TFC and TFD) from the file image, played on two
// emulated YM2203 chips into mono 16-bit samples, 800 per decode call, until
// the output stays quiet.
#include "frame/library.h"
#include "frame/plugin.h"
#include "quiet_rule.h"
#include "tfm_player.h"

namespace {

using namespace zb::tfm;

// Opening a tune sets up one record with both chips in it and a buffer for a single slice, which
// the host sees through block->pcm_buffer. Each decode call renders the next slice over the last
// one in that buffer, lets QuietRule judge it and returns 800, or returns 0 without rendering once
// the rule has ended the stream. The interpreter reads the host's file image in place, so the
// image has to stay valid as long as tunes are decoded from it.
constexpr uint32_t kOpenMode = 2;
constexpr uint32_t kMinHostVersion = 7600;
constexpr uint32_t kSliceSamples = 800;

struct tfm_private {
    uint32_t slice_samples;
    QuietRule quiet;
    tfm_player player;
    int16_t *samples;  // published at pcm_buffer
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
    // Only the name is judged here. The bytes are first looked at in ZBPlug_OpenPlayer, so a
    // ".tfc" file with neither mark passes this test and is refused there.
    return zb::has_extension(path, "tfc") || zb::has_extension(path, "tfd") ? 2 : 0;
}

uint32_t ZBPlug_OpenPlayer(ZBPlugIFace *self, const char *path, Zumbra *block)
{
    if (block->open_mode != kOpenMode)
        return 0;
    tfm_private *record = zb::new_stream<tfm_private>(block);
    if (!record)
        return zb::fail_open(self, block);
    record->slice_samples = kSliceSamples;
    record->samples = static_cast<int16_t *>(IExec->AllocVec(kSliceSamples * sizeof(int16_t), MEMF_SHARED));
    block->pcm_buffer = record->samples;
    if (!block->pcm_buffer)
        return zb::fail_open(self, block);
    TuneKind kind = tune_kind(path, block->file_data, block->file_data_size);
    if (kind == TuneKind::UnmarkedTfc) {
        IExec->DebugPrintF("named .tfc but does not start with \"TFMcom\", as every TFC module does (nor with "
                           "\"TFMD\", as a TFD dump may)\n");
        return zb::fail_open(self, block);
    }
    if (!tfm_open(&record->player, kind, block->file_data, block->file_data_size, kChipClock, kOutputRate))
        return zb::fail_open(self, block);
    zb::fill_block(block, {.frequency = kOutputRate, .channels = 1});
    return 1;
}

int32_t ZBPlug_DecodeFramePlayer(ZBPlugIFace *, Zumbra *block, int16_t *)
{
    auto *record = zb::stream_of<tfm_private>(block);
    if (!record || record->quiet.ended())
        return 0;
    tfm_player_render(&record->player, block->pcm_buffer, record->slice_samples);
    // The slice is counted after it is rendered, so the 201st quiet one in a row is still
    // delivered and the next call returns 0. That is 201 * 800 / 44100, about 3.6 seconds; a pause
    // of that length inside a tune ends it too.
    record->quiet.count(block->pcm_buffer, record->slice_samples);
    return static_cast<int32_t>(record->slice_samples);
}

void release_stream(tfm_private &record)
{
    tfm_close(&record.player);
    // block->pcm_buffer points to this same memory, so nothing may read it after this call.
    IExec->FreeVec(record.samples);
}

constexpr zb::LibraryDefinition kDefinition = {
    .family = zb::Family::B,
    .record = zb::stream_record<tfm_private, release_stream>(),
    .ops =
        {
            .announce = zb::announce<g_descriptor, kMinHostVersion>,
            .open = ZBPlug_OpenPlayer,
            .decode = ZBPlug_DecodeFramePlayer,
            .test = ZBPlug_TestPlayer,
        },
};

}  // namespace

ZB_PLUGIN_LIBRARY("ZB_TFM.zbplug", 1, 1, "18.3.2008", kDefinition);
