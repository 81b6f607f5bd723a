#include "host/plugin_rules.h"

#include <cstring>

namespace zb::host {
namespace {

// The AAC decoder puts the centre first and the LFE last: C, L, R for three
// channels; C, L, R, back centre for four; C, L, R, Ls, Rs for five and,
// with the LFE, for 5.1; C, L, R, side L and R, back L and R, LFE for 7.1.
constexpr ChannelReorder kAacOrders[] = {
    {3, kStereo | kFrontCenter, {1, 2, 0}},
    {4, kStereo | kFrontCenter | kBackCenter, {1, 2, 0, 3}},
    {5, kStereo | kFrontCenter | kBackLeft | kBackRight, {1, 2, 0, 3, 4}},
    {6, kStereo | kFrontCenter | kLowFrequency | kBackLeft | kBackRight, {1, 2, 0, 5, 3, 4}},
    {8,
     kStereo | kFrontCenter | kLowFrequency | kBackLeft | kBackRight | kSideLeft | kSideRight,
     {1, 2, 0, 7, 5, 6, 3, 4}},
};

struct Row {
    const char *descriptor_name;
    PluginRules rules;
};

const Row kRows[] = {
    // The tracker plug-in answers a negative count at the end of a tune,
    // where every other plug-in answers 0.
    {"HVL", {.negative_result_ends = true}},
    // The AAC decoder's own channel order (above).
    {"AAC", {.reorders = kAacOrders}},
    // The YM player starts a tune sought past its end again from its first
    // frame. ZB_YMAmp shares the name and answers the seconds asked, never
    // 0, so the rule leaves it as it is.
    {"YM", {.answers_0_past_the_end = true}},
};

const PluginRules kDefaults;

}  // namespace

const PluginRules &plugin_rules(const char *descriptor_name)
{
    for (const Row &row : kRows)
        if (strcmp(row.descriptor_name, descriptor_name) == 0)
            return row.rules;
    return kDefaults;
}

}  // namespace zb::host
