/*
 * Steps through command streams to count their waits, and converts between waits and milliseconds.
 */
#include "command_stream.h"

#include <algorithm>

namespace zb::ymamp {

uint32_t command_length(DumpKind kind, uint8_t command)
{
    if (kind == DumpKind::Cym)
        return command == kWait ? 1 : 2;
    switch (command) {
    case kYm2612Part1:
    case kYm2612Part2:
        return 3;
    case kPsgWrite:
        return 2;
    default:
        return 1;
    }
}

uint64_t count_waits(const uint8_t *data, uint32_t size, DumpKind kind)
{
    uint64_t waits = 0;
    // The position has 64 bits, as the last step may pass the end and could wrap in 32.
    for (uint64_t at = 0; at < size; at += command_length(kind, data[at]))
        waits += data[at] == kWait;
    return waits;
}

uint32_t play_time_ms(uint64_t waits, DumpKind kind)
{
    // Cut to whole milliseconds before CYM doubles them: 100 waits give 1666, and 3332 for CYM.
    double ms = double(int64_t(waits / 60.0 * 1000.0));
    if (kind == DumpKind::Cym)
        ms *= 2;
    return uint32_t(std::min(ms, 2147483647.0));
}

uint64_t landing_waits(int64_t ms, DumpKind kind)
{
    if (ms <= 0)
        return 0;
    if (kind == DumpKind::Cym)
        return uint64_t(ms) * 30 / 1000 + 1;
    return uint64_t(ms) * 60 / 1000;
}

}  // namespace zb::ymamp
