// The TurboFM player as the plug-in runs it, below the glue: an input is the
// file image, opened as its mark or its name (ZB_FUZZ_EXTENSION) says, run for 600
// interpreter ticks with two samples of both chips after each, then across
// one tick of the 50 Hz renderer. Rendering 882 samples per tick, as the
// plug-in does, would leave a few inputs a second.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tfm_player.h"

namespace {

using namespace zb::tfm;

constexpr int kTicks = 600;
constexpr uint32_t kSamplesPerTick = 2;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The image in a buffer of its own size, so that a read past it is seen.
    std::vector<uint8_t> image(data, data + size);
    tfm_player player{};
    TuneKind kind = tune_kind("fuzz" ZB_FUZZ_EXTENSION, image.data(), static_cast<uint32_t>(image.size()));
    if (tfm_open(&player, kind, image.data(), static_cast<uint32_t>(image.size()), kChipClock, kOutputRate)) {
        int16_t samples[900];
        for (int tick = 0; tick < kTicks; ++tick) {
            if (player.is_tfc)
                tfc_frame(&player.tfc);
            else
                tfd_frame(&player.tfd);
            YM2203UpdateOne(player.chips[0], samples, kSamplesPerTick);
            YM2203UpdateOne(player.chips[1], samples, kSamplesPerTick);
        }
        tfm_player_render(&player, samples, 900);  // across one tick of the renderer
    }
    tfm_close(&player);
    return 0;
}
