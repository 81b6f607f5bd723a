// ZB_YMAmp.bin: CYM (YM2151) and GYM (YM2612 with DAC, and SN76496)
// register dumps, played in place by the ZB_YMAmp bridge. One loaded copy
// plays one stream: its player is the copy's one record, made afresh by the
// entry.
#include <optional>

#include "engines/protocol.h"
#include "gym_player.h"

namespace zb::ymamp {
namespace {

[[gnu::used]] const char verstag[] = "$VER: ZB_YMAmp.bin 1.1 (17.3.2008)";

std::optional<GymPlayer> g_player;

int32_t ym_open(ymamp_private *record, const char *path) { return g_player->open(record, path); }

void ym_close(ymamp_private *record) { g_player->close(record); }

int32_t ym_process(ymamp_private *record, int16_t *buffer, uint32_t) { return g_player->process(record, buffer); }

void ym_seek(ymamp_private *, uint32_t seconds) { g_player->seek(seconds); }

const iym g_iym = {ym_open, ym_close, ym_process, ym_seek};

}  // namespace
}  // namespace zb::ymamp

extern "C" [[gnu::visibility("default")]] intptr_t zb_module_entry(const char *, int32_t, ExecIFace *exec)
{
    zb::ymamp::g_player.emplace(exec);
    return reinterpret_cast<intptr_t>(&zb::ymamp::g_iym);
}
