// The command streams of CYM and GYM dumps: how long each command is, how
// many waits (1/60 s each) a stream holds, where a wait count lands, and
// the play time and seek targets that follow from them.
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

// The position just after the wait that brings the count to `waits`, or the
// end of the stream when it holds fewer. 0 for a target of 0.
uint32_t position_after_waits(const uint8_t *data, uint32_t size, DumpKind kind, uint64_t waits);

// Play time in ms: GYM plays a wait per 1/60 s; CYM a wait per 1/30 s, as
// each of its slices runs to the next wait. Held at 2^31 - 1.
uint32_t play_time_ms(uint64_t waits, DumpKind kind);

// Seek: the target in ms rounded down to a multiple of 60 ms, and the waits
// that lead to it.
int64_t rounded_seek_ms(int64_t ms);
uint64_t seek_waits(int64_t rounded_ms, DumpKind kind);

}  // namespace zb::ymamp

#endif
