// The progress line that zbplay shows on a terminal while it decodes.
#ifndef HOST_PROGRESS_H
#define HOST_PROGRESS_H

#include <chrono>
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

// The progress line on standard error (a terminal), redrawn at most ten
// times a second; nothing when not `shown`.
class Progress {
public:
    Progress(bool shown, uint64_t play_time_ms) : shown_(shown), play_time_ms_(play_time_ms) {}

    // Draws `position_ms` when the last drawing is old enough, or `last`:
    // then always, and ends the line.
    void update(uint64_t position_ms, bool last = false);

private:
    using Clock = std::chrono::steady_clock;
    bool shown_;
    uint64_t play_time_ms_;
    Clock::time_point start_ = Clock::now();
    Clock::time_point drawn_{};
};

}  // namespace zb::host

#endif
