// The HivelyTracker/AHX image parser and the replayer over it: an input is
// parsed from memory at every default stereo, then run for a few hundred
// ticks and a few mixed slots, and every sub-song is started once.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "hvl_loader.h"
#include "hvl_parser.h"
#include "hvl_replayer.h"
#include "hvl_tables.h"
#include "platform/platform.h"

namespace {

constexpr int kTicks = 300;
constexpr int kMixedSlots = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace zb::hvl;
    ExecIFace *exec = zb::platform::exec();
    HvlBuildTables();
    HvlTune *tune = HvlParseImage(data, size, static_cast<int>(size % 5), 44100, exec);
    if (!tune)
        return 0;
    std::vector<int16_t> out(2 * 882);
    for (int index = 0; index <= tune->subsong_count + 1; ++index) {
        if (!HvlSubsongStart(*tune, index))
            continue;
        for (int tick = 0; tick < (index == 0 ? kTicks : 20); ++tick)
            HvlTick(*tune);
        for (int slot = 0; slot < (index == 0 ? kMixedSlots : 1); ++slot)
            HvlRender(*tune, out.data(), out.data() + 1, 2);
    }
    HvlSongFree(tune, exec);
    return 0;
}
