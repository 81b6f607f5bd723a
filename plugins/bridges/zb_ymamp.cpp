// ZB_YMAmp: CYM and GYM register dumps, played by the YM engine module on
// the player's own task.
#include <cstring>

#include "bridge_common.h"
#include "frame/plugin.h"
#include "frame/stream.h"
#include "inplace_bridge.h"

namespace {

constexpr uint32_t kOpenMode = 1;
constexpr const char *kModuleFile = "PROGDIR:plugins/data/ZB_YMAmp.bin";
// The module renders 1/30 s (1470 stereo frames) per call whatever it is
// asked for; the count it is handed is kept as it always was.
constexpr uint32_t kFramesPerCall = 735;
constexpr uint32_t kBufferBytes = 1470 * 4;

audio_player g_descriptor = zb::make_descriptor({
    .name = "YM",
    .description = "Callus/Genesis YM Player",
    .extensions = ".cym,.gym",
    .pattern = "#?.(cym|gym)",
    .flags = PLAYER_OPENS_PATH | PLAYER_CAN_SEEK,
    .plugin_version = 10200,
});

uint32_t ZBPlug_TestPlayer(ZBPlugIFace *, const char *path, const uint8_t *header, uint32_t header_len,
                           uint32_t header_avail)
{
    if (header_len <= 4)
        return 0;
    bool packed = header_avail > 3 && memcmp(header, "GYMX", 4) == 0;
    return packed || zb::has_extension(path, "cym") || zb::has_extension(path, "gym") ? 1 : 0;
}

uint32_t ZBPlug_OpenPlayer(ZBPlugIFace *self, const char *path, Zumbra *block)
{
    if (block->open_mode != kOpenMode)
        return 0;
    int16_t result = 0;
    ymamp_private *record = zb::bridges::make_stream<ymamp_private>(block, kBufferBytes);
    if (record) {
        record->frames_per_call = kFramesPerCall;
        auto *table = static_cast<const iym *>(zb::bridges::load_module(kModuleFile, &record->seglist));
        zb::bridges::FileFolder folder;
        if (table && folder.enter(path)) {
            record->module_table = table;
            record->newlib_iface = INewlib;
            record->dos_iface = IDOS;
            result = static_cast<int16_t>(table->ym_open(record, folder.module_path(path)));
        }
    }
    if (result == 0)
        return zb::fail_open(self, block);
    zb::fill_block(block, {.frequency = zb::bridges::kSampleRate, .channels = 2, .play_time_ms = record->play_time_ms});
    return static_cast<uint32_t>(static_cast<int32_t>(result));
}

int32_t ZBPlug_DecodeFramePlayer(ZBPlugIFace *, Zumbra *block, int16_t *)
{
    ymamp_private *record = zb::bridges::engine_record_of<ymamp_private>(block);
    return record ? record->module_table->ym_process(record, block->pcm_buffer, record->frames_per_call) : 0;
}

// A target at or past the tune's play time is past the end (-2), whatever
// slice the module would land on, and the stream stays where it was.
int32_t ZBPlug_SeekPlayer(ZBPlugIFace *, Zumbra *block, uint32_t seconds)
{
    ymamp_private *record = zb::bridges::engine_record_of<ymamp_private>(block);
    if (record && record->play_time_ms && uint64_t{seconds} * 1000 >= record->play_time_ms)
        return -2;
    if (record)
        record->module_table->ym_seek(record, seconds);
    return static_cast<int32_t>(seconds);
}

void release_stream(zb::bridges::InplaceStream<ymamp_private> &stream)
{
    zb::bridges::release(stream, [](ymamp_private *record) { record->module_table->ym_close(record); });
}

constexpr zb::LibraryDefinition kDefinition = {
    .family = zb::Family::B,
    .record = zb::stream_record<zb::bridges::InplaceStream<ymamp_private>, release_stream>(),
    .ops =
        {
            .announce = zb::announce<g_descriptor, zb::bridges::kMinHostVersion>,
            .open = ZBPlug_OpenPlayer,
            .decode = ZBPlug_DecodeFramePlayer,
            .test = ZBPlug_TestPlayer,
            .seek = ZBPlug_SeekPlayer,
        },
};

}  // namespace

ZB_PLUGIN_LIBRARY("ZB_YMAmp.zbplug", 1, 2, "17.3.2008", kDefinition);
