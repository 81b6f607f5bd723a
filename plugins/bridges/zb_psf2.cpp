// ZB_PSF2: PlayStation 2 sound files and sound-processor dumps, played by an
// outside engine module on the player's own task.
#include <cstring>

#include "bridge_common.h"
#include "frame/plugin.h"
#include "frame/stream.h"
#include "inplace_bridge.h"

namespace {

constexpr uint32_t kOpenMode = 2;
constexpr const char *kModuleFile = "PROGDIR:plugins/data/ZB_PSF2.bin";
constexpr uint32_t kPsf2Frames = 735;
constexpr uint32_t kSpuFrames = 768;

audio_player g_descriptor = zb::make_descriptor({
    .name = "PSF2",
    .description = "PSF2/SPU (PlayStation) Player",
    .extensions = ".psf,.spu",
    .pattern = "#?.(psf|spu)",
    .flags = PLAYER_NEEDS_IMAGE,
    .plugin_version = 10600,
});

// The size is compared first, so a null image, which the open passes with size 0, never reaches
// memcmp.
bool is_psf2(const uint8_t *data, uint32_t size) { return size >= 4 && memcmp(data, "PSF\x02", 4) == 0; }
bool is_spu(const uint8_t *data, uint32_t size) { return size >= 3 && memcmp(data, "SPU", 3) == 0; }

uint32_t ZBPlug_TestPlayer(ZBPlugIFace *, const char *path, const uint8_t *header, uint32_t header_len,
                           uint32_t header_avail)
{
    // Four bytes or fewer are refused outright, whatever the name says.
    if (header_len <= 4 || zb::has_extension(path, "psflib"))
        return 0;
    // Once four bytes are available the signature settles it, and a matching extension cannot
    // rescue a file without one. With fewer, only the name is left to go by.
    if (header_avail > 3)
        return is_psf2(header, header_len) || is_spu(header, header_len) ? 2 : 0;
    return zb::has_extension(path, "psf") || zb::has_extension(path, "spu") ? 2 : 0;
}

uint32_t ZBPlug_OpenPlayer(ZBPlugIFace *self, const char *path, Zumbra *block)
{
    if (block->open_mode != kOpenMode)
        return 0;
    const uint8_t *image = block->file_data;
    uint32_t size = image ? block->file_data_size : 0;
    bool spu = !is_psf2(image, size) && is_spu(image, size);
    int16_t result = 0;
    // Four bytes per stereo frame: 768 * 4 = 3072 for SPU, 735 * 4 = 2940 for PSF2. An image with
    // neither signature gets no record and drops through to the failure return with result still
    // 0.
    psf2_private *record = is_psf2(image, size) || spu
                               ? zb::bridges::make_stream<psf2_private>(block, (spu ? kSpuFrames : kPsf2Frames) * 4)
                               : nullptr;
    if (record) {
        // Kind and frame count go in before psf2_open, which is handed this record.
        record->kind = spu ? PSF2_KIND_SPU : PSF2_KIND_PSF2;
        record->frames_per_call = spu ? kSpuFrames : kPsf2Frames;
        auto *table =
            zb::bridges::outside_module_present(kModuleFile)
                ? static_cast<const psf2_module_table *>(zb::bridges::load_module(kModuleFile, &record->seglist))
                : nullptr;
        // Declared outside the if so that it is still in scope while psf2_open runs.
        zb::bridges::FileFolder folder;
        if (table && folder.enter(path)) {
            record->module_table = table;
            record->newlib_iface = INewlib;
            // Only the low 16 bits of the module's answer are kept: 0x10000 would count as 0, a
            // failed open.
            result = static_cast<int16_t>(table->psf2_open(record, image, size));
        }
    }
    // One exit for each way to fail: unknown signature, no record, module absent or not loaded,
    // folder not entered, or psf2_open answering 0.
    if (result == 0)
        return zb::fail_open(self, block);
    zb::fill_block(block, {.frequency = zb::bridges::kSampleRate, .channels = 2, .play_time_ms = 0});
    zb::bridges::copy_game_title(block->title, record->game, record->title);
    // Widened with its sign, so a 16-bit result of -1 is returned as 0xFFFFFFFF.
    return static_cast<uint32_t>(static_cast<int32_t>(result));
}

int32_t ZBPlug_DecodeFramePlayer(ZBPlugIFace *, Zumbra *block, int16_t *)
{
    // Samples go to the block's own buffer, not to the unnamed third argument; without a record
    // the answer is 0 frames.
    psf2_private *record = zb::bridges::engine_record_of<psf2_private>(block);
    return record ? record->module_table->psf2_process(record, block->pcm_buffer, record->frames_per_call) : 0;
}

void release_stream(zb::bridges::InplaceStream<psf2_private> &stream)
{
    // psf2_close is reached through the module's table, so the module must still be loaded when
    // this callback runs.
    zb::bridges::release(stream, [](psf2_private *record) { record->module_table->psf2_close(record); });
}

constexpr zb::LibraryDefinition kDefinition = {
    .family = zb::Family::B,
    .record = zb::stream_record<zb::bridges::InplaceStream<psf2_private>, release_stream>(),
    .ops =
        {
            .announce = zb::announce<g_descriptor, zb::bridges::kMinHostVersion>,
            .open = ZBPlug_OpenPlayer,
            .decode = ZBPlug_DecodeFramePlayer,
            .test = ZBPlug_TestPlayer,
        },
};

}  // namespace

ZB_PLUGIN_LIBRARY("ZB_PSF2.zbplug", 1, 6, "15.1.2008", kDefinition);
