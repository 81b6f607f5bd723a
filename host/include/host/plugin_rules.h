// What the host does differently for particular plug-ins, all in one table.
// Every other plug-in is read from its descriptor and its block alone; so
// are the layouts of two channel buffers, which the block's shape tells
// apart (see sample_layout.h).
#ifndef HOST_PLUGIN_RULES_H
#define HOST_PLUGIN_RULES_H

#include <span>

#include "host/channel_order.h"

namespace zb::host {

struct PluginRules {
    // A negative decode result is the end of the piece; for the other
    // plug-ins it is an error.
    bool negative_result_ends = false;
    // The decoder's channel orders that are not WAVE's.
    std::span<const ChannelReorder> reorders = {};
    // A seek at or past the end restarts the piece and answers 0; for the
    // other plug-ins an answer of 0 is a landing at the start.
    bool answers_0_past_the_end = false;
};

// The rules of the plug-in whose descriptor is named `descriptor_name`
// (exactly, case counted); the defaults above for a plug-in the table does
// not name.
const PluginRules &plugin_rules(const char *descriptor_name);

}  // namespace zb::host

#endif
