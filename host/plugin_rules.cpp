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
    const char *name;
    const char *description;  // for a name two plug-ins share, else null
    PluginRules rules;
};

using Kind = PlayTime::Kind;

// Play times: every plug-in that reports one has its row, after the way
// it computes it. Frames divided by the rate are rounded down to the ms.
const Row kRows[] = {
    {"RIFF-WAVE", nullptr, {.play_time = {.rounded_down_ms = 1}}},
    {"AU", nullptr, {.play_time = {.rounded_down_ms = 1}}},
    // The player starts a tune sought past its end again from its first
    // frame. The play time is the frame count in whole seconds, and the
    // tune may end a frame before the count.
    {"YM", "YM Player", {.answers_0_past_the_end = true, .play_time = {Kind::ExactToACall, 1000}}},
    // The engine counts 1/60 s a wait and renders 1/30 s a call.
    {"YM", "Callus/Genesis YM Player", {.play_time = {Kind::ExactToACall, 1}}},
    // The tracker plug-in answers a negative count at the end of a tune,
    // where every other plug-in answers 0.
    {"HVL", nullptr, {.negative_result_ends = true}},
    // The AAC decoder's own channel order (above); the track's duration in
    // whole seconds.
    {"AAC", nullptr, {.reorders = kAacOrders, .play_time = {.rounded_down_ms = 1000}}},
    // The stream information's sample count, rounded to the nearest ms.
    {"FLAC", nullptr, {}},
    {"MPC", nullptr, {.play_time = {.rounded_down_ms = 1}}},
    {"MIDI", nullptr, {.play_time = {.rounded_down_ms = 1}}},
    {"ACM", nullptr, {.play_time = {.rounded_down_ms = 100}}},
    {"TTA", nullptr, {.play_time = {.rounded_down_ms = 1000}}},
    {"Datatype", nullptr, {.play_time = {.rounded_down_ms = 1}}},
    // The media library's duration of the ASF file, which it may estimate.
    {"WMA", nullptr, {.play_time = {.kind = Kind::Estimate}}},
    // The engines' songs end in whole answers: length and fade from the
    // tags; the dry run's ticks.
    {"PSF", nullptr, {.play_time = {.kind = Kind::ExactToACall}}},
    {"BS", nullptr, {.play_time = {.kind = Kind::ExactToACall}}},
};

const PluginRules kDefaults;

}  // namespace

const PluginRules &plugin_rules(const audio_player &descriptor)
{
    for (const Row &row : kRows)
        if (strcmp(row.name, descriptor.name) == 0 &&
            (!row.description || strcmp(row.description, descriptor.description) == 0))
            return row.rules;
    return kDefaults;
}

bool past_the_end(const PlayTime &play_time, uint32_t play_time_ms, uint64_t landing_ms)
{
    return landing_ms >= uint64_t{play_time_ms} + play_time.rounded_down_ms;
}

bool ended_short(const PlayTime &play_time, uint32_t play_time_ms, uint64_t start_ms, uint64_t end_ms, uint64_t call_ms)
{
    if (!play_time_ms || end_ms >= play_time_ms)
        return false;
    uint64_t missing = play_time_ms - end_ms;
    if (play_time.kind == PlayTime::Kind::Estimate)
        return missing > 1000 && missing * 20 > play_time_ms;
    // The stream's end and the play time are each rounded to the ms.
    uint64_t allowed = 1;
    if (start_ms || play_time.kind == PlayTime::Kind::ExactToACall)
        allowed += call_ms;
    return missing > allowed;
}

}  // namespace zb::host
