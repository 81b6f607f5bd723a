// The command streams of CYM and GYM dumps: how long each command is, how
// many waits (1/60 s each) a stream holds, and the play time and seek
// targets that follow from them.
//
// CYM: 0x00 is a wait; any other byte is a YM2151 register followed by its
// value. GYM: 0x00 wait; 0x01 and 0x02 a YM2612 register and value (part 1,
// part 2); 0x03 an SN76496 byte; any other byte stands alone and is skipped.
#ifndef ENGINES_YMAMP_COMMAND_STREAM_H
#define ENGINES_YMAMP_COMMAND_STREAM_H

#include <cstdint>

namespace zb::ymamp {

// The record's chip type.
enum class DumpKind : uint32_t { Cym = 1, Gym = 2 };

enum : uint8_t { kWait = 0x00, kYm2612Part1 = 0x01, kYm2612Part2 = 0x02, kPsgWrite = 0x03 };

// Bytes of the command that begins with `command`, operands included.
uint32_t command_length(DumpKind kind, uint8_t command);

// Waits in the stream; a command cut short at the end counts as its length.
uint64_t count_waits(const uint8_t *data, uint32_t size, DumpKind kind);

// Play time in ms: GYM plays a wait per 1/60 s; CYM a wait per 1/30 s, as
// each of its slices runs to the next wait. Held at 2^31 - 1.
uint32_t play_time_ms(uint64_t waits, DumpKind kind);

// The waits that a seek to `ms` runs before its first slice, so that the
// slice is the one the whole decode plays at `ms` (1470 frames a slice).
// GYM: a slice spans two waits, so the slice at `ms` follows wait
// ms x 60 / 1000. CYM: the first slice runs to the second wait and each
// later one to the next, so the slice at `ms` > 0 follows wait
// ms x 30 / 1000 + 1.
uint64_t landing_waits(int64_t ms, DumpKind kind);

}  // namespace zb::ymamp

#endif
