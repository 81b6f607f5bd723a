/*
 * Formats millisecond counts as text and redraws one status line on standard error. update() holds
 * itself to one drawing per 100 ms, then passes the position, play time and elapsed wall time to
 * progress_line, which builds the text.
 */
#include "host/progress.h"

#include <algorithm>
#include <cstdio>

namespace zb::host {

// Minutes do not wrap into hours: 3723004 ms gives "62:03.004".
std::string time_text(uint64_t ms)
{
    char text[32];
    snprintf(text, sizeof text, "%llu:%02llu.%03llu", static_cast<unsigned long long>(ms / 60000),
             static_cast<unsigned long long>(ms / 1000 % 60), static_cast<unsigned long long>(ms % 1000));
    return text;
}

std::string clock_text(uint64_t ms)
{
    char text[32];
    snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(ms / 60000),
             static_cast<unsigned long long>(ms / 1000 % 60));
    return text;
}

std::string progress_line(uint64_t position_ms, uint64_t play_time_ms, uint64_t wall_ms, int bar_width)
{
    std::string line = time_text(position_ms);
    if (play_time_ms) {
        line += " / " + time_text(play_time_ms) + " [";
        // Past the play time, `filled` would exceed the bar and the count of dashes go negative.
        uint64_t shown = std::min(position_ms, play_time_ms);
        // 45000 of 180000 ms on a bar of 20 fills 5.
        auto filled = static_cast<int>(shown * static_cast<uint64_t>(bar_width) / play_time_ms);
        line +=
            std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(bar_width - filled), '-');
        line += "]";
    }
    if (wall_ms) {
        char speed[32];
        snprintf(speed, sizeof speed, " %.1fx", static_cast<double>(position_ms) / static_cast<double>(wall_ms));
        line += speed;
    }
    return line;
}

void Progress::update(uint64_t position_ms, bool last)
{
    if (!shown_)
        return;
    auto now = Clock::now();
    // The last drawing skips the limit, so the final position is shown.
    if (!last && now - drawn_ < std::chrono::milliseconds(100))
        return;
    drawn_ = now;
    auto wall_ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - start_).count();
    std::string line = progress_line(position_ms, play_time_ms_, static_cast<uint64_t>(wall_ms));
    // The erase removes what a longer earlier line left behind.
    fprintf(stderr, "\r%s\033[K%s", line.c_str(), last ? "\n" : "");
}

}  // namespace zb::host
