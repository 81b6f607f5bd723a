// The Soundmon engine alone over any image: the loader, the dry run, and
// four seconds of ticks, every eighth one mixed: mixing is most of the work
// of a tick, and an eighth of it keeps hundreds of inputs a second.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bs_play_time.h"
#include "bs_player.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    constexpr int kTicks = 200;
    constexpr int kMixEvery = 8;
    std::vector<uint8_t> image(data, data + std::min(size, zb::bs::Module::kLargestImage));
    zb::bs::Module module(image.data(), image.size());
    zb::bs::Player player(module, true);
    if (player.Start() != zb::bs::LoadResult::Loaded)
        return 0;
    zb::bs::play_time_ms(module);
    for (int tick = 0; tick < kTicks && player.Run(); ++tick) {
        if (tick % kMixEvery == 0)
            player.mixer().Mix();
    }
    return 0;
}
