// The progress line that zbplay shows on a terminal while it decodes.
#ifndef HOST_PROGRESS_H
#define HOST_PROGRESS_H

#include <cstdint>
#include <string>

namespace zb::host {

// "m:ss.mmm", minutes unbounded.
std::string time_text(uint64_t ms);

// "m:ss", minutes unbounded, the milliseconds dropped.
std::string clock_text(uint64_t ms);

// With a known play time: position / play time, a bar of `bar_width`
// cells and the speed in multiples of real time. Without one (0): the
// position reached and the speed. `wall_ms` is the time decoding took so
// far; no speed is shown before any has passed.
std::string progress_line(uint64_t position_ms, uint64_t play_time_ms, uint64_t wall_ms, int bar_width = 30);

}  // namespace zb::host

#endif
