#include "bs_play_time.h"

namespace zb::bs {

// A row counts the speed in force when it is read, as the sequencer waits
// that long before reading it; the 5 ticks of silence before the first row
// are in the first row's 6.
uint32_t play_time_ms(const Module &module)
{
    constexpr uint32_t kTickMs = 20;
    constexpr uint32_t kMaxSteps = 10000;
    constexpr uint8_t kSetSpeed = 2, kJump = 7;

    uint32_t speed = 6;
    uint64_t ticks = 0;
    uint32_t step = 0;
    for (uint32_t count = 0; step < module.step_count(); ++count) {
        int32_t jump = -1;
        for (int row = 0; row < Module::kRows; ++row) {
            ticks += speed;
            for (int v = 0; v < Module::kVoices; ++v) {
                Row r = module.GetRow(step, v, row);
                if (r.effect == kSetSpeed)
                    speed = r.param ? r.param : 1;
                else if (r.effect == kJump)
                    jump = r.param;
            }
        }
        if (jump == 0)
            break;
        step = jump == -1 ? step + 1 : static_cast<uint32_t>(jump);
        if (count == kMaxSteps)
            return 0;  // it jumps back: no end
    }
    return static_cast<uint32_t>(ticks * kTickMs);
}

}  // namespace zb::bs
