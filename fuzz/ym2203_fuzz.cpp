// The YM2203 core alone: the input is a script of register writes (address
// and data port), renders of up to 1024 samples, timer overflows and mute
// masks, with at most 16384 samples rendered per input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "ym2203.h"

namespace {

using namespace zb::fm;

constexpr size_t kMaxSamples = 16384;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    auto owned = std::make_unique<Ym2203>();
    Ym2203 &chip = *owned;
    YM2203Init(chip, 3500000, 44100);
    std::vector<int16_t> buffer(1024);
    size_t rendered = 0;
    for (size_t i = 0; i + 2 < size; i += 3) {
        uint8_t op = data[i], a = data[i + 1], b = data[i + 2];
        switch (op >> 5) {
        case 0:  // render
        {
            size_t n = std::min<size_t>(static_cast<size_t>(a) * 4 + (b & 3), kMaxSamples - rendered);
            YM2203UpdateOne(chip, buffer.data(), std::min(n, buffer.size()));
            rendered += std::min(n, buffer.size());
            break;
        }
        case 1:
            YM2203TimerOver(chip, a & 1);
            YM2203SetMute(chip, b);
            break;
        case 2:
            YM2203ResetChip(chip);
            break;
        default:  // a register pair, or one port write
            if (op & 1) {
                YM2203Write(chip, op & 2, a);
            } else {
                YM2203Write(chip, 0, a);
                YM2203Write(chip, 1, b);
            }
            break;
        }
    }
    YM2203UpdateOne(chip, buffer.data(), 256);
    return 0;
}
