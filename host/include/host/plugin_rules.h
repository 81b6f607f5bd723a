// What the host does differently for particular plug-ins, all in one table.
// Every other plug-in is read from its descriptor and its block alone; so
// are the layouts of two channel buffers, which the block's shape tells
// apart (see sample_layout.h).
#ifndef HOST_PLUGIN_RULES_H
#define HOST_PLUGIN_RULES_H

#include <cstdint>
#include <span>

#include "frame/zbplug.h"
#include "host/channel_order.h"

namespace zb::host {

// How a plug-in's play time measures its stream.
struct PlayTime {
    enum class Kind {
        // The stream ends at the play time: short of it by more than its
        // rounding, the file is cut. After a seek the landing may be off
        // by one decode call.
        Exact,
        // As Exact, but the stream ends in whole decode calls, so it may
        // stop one call short of the play time.
        ExactToACall,
        // The play time is the format's estimate: only a stream that ends
        // more than a second and 5 % short of it is cut.
        Estimate,
    };
    Kind kind = Kind::Exact;
    // The unit the play time is rounded down to, in ms (1000 for whole
    // seconds): the stream may go on up to that far past it. 0 where the
    // play time is never below the stream's length.
    uint32_t rounded_down_ms = 0;
};

struct PluginRules {
    // A negative decode result is the end of the piece; for the other
    // plug-ins it is an error.
    bool negative_result_ends = false;
    // The decoder's channel orders that are not WAVE's.
    std::span<const ChannelReorder> reorders = {};
    // A seek at or past the end restarts the piece and answers 0; for the
    // other plug-ins an answer of 0 is a landing at the start.
    bool answers_0_past_the_end = false;
    PlayTime play_time = {};
};

// The rules of the plug-in with this descriptor, found by its name and, for
// the names two plug-ins share, its description (exactly, case counted);
// the defaults above for a plug-in the table does not name.
const PluginRules &plugin_rules(const audio_player &descriptor);

// Whether a seek that landed at `landing_ms` is at or past the end of a
// stream whose play time is `play_time_ms` (not 0).
bool past_the_end(const PlayTime &play_time, uint32_t play_time_ms, uint64_t landing_ms);

// Whether a stream that started at `start_ms` (after a seek when not 0) and
// ended at `end_ms` fell short of its play time `play_time_ms` (0: not
// known, never short): the file is cut or damaged. `call_ms` is its
// largest decode call.
bool ended_short(const PlayTime &play_time, uint32_t play_time_ms, uint64_t start_ms, uint64_t end_ms,
                 uint64_t call_ms);

}  // namespace zb::host

#endif
