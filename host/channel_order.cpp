#include "host/channel_order.h"

#include <cstring>
#include <iterator>

namespace zb::host {
namespace {

// WAVE speaker bits.
enum : uint32_t {
    kFrontLeft = 0x1,
    kFrontRight = 0x2,
    kFrontCenter = 0x4,
    kLowFrequency = 0x8,
    kBackLeft = 0x10,
    kBackRight = 0x20,
    kBackCenter = 0x100,
    kSideLeft = 0x200,
    kSideRight = 0x400,
};
constexpr uint32_t kStereo = kFrontLeft | kFrontRight;

// The usual layout for each channel count, in the order WAVE files keep.
constexpr uint32_t kDefaultMasks[] = {
    0,
    kFrontCenter,
    kStereo,
    kStereo | kFrontCenter,
    kStereo | kBackLeft | kBackRight,
    kStereo | kFrontCenter | kBackLeft | kBackRight,
    kStereo | kFrontCenter | kLowFrequency | kBackLeft | kBackRight,
    kStereo | kFrontCenter | kLowFrequency | kBackCenter | kSideLeft | kSideRight,
    kStereo | kFrontCenter | kLowFrequency | kBackLeft | kBackRight | kSideLeft | kSideRight,
};

// Plug-ins whose decoder delivers another order. AAC puts the centre first
// and the LFE last: C, L, R, Ls, Rs, LFE for 5.1; C, L, R, side L and R,
// back L and R, LFE for 7.1.
struct Reorder {
    const char *plugin;
    uint32_t channels;
    uint32_t mask;
    uint8_t source[8];
};
constexpr Reorder kReorders[] = {
    {"AAC", 3, kStereo | kFrontCenter, {1, 2, 0}},
    {"AAC", 4, kStereo | kFrontCenter | kBackCenter, {1, 2, 0, 3}},
    {"AAC", 5, kStereo | kFrontCenter | kBackLeft | kBackRight, {1, 2, 0, 3, 4}},
    {"AAC", 6, kStereo | kFrontCenter | kLowFrequency | kBackLeft | kBackRight, {1, 2, 0, 5, 3, 4}},
    {"AAC",
     8,
     kStereo | kFrontCenter | kLowFrequency | kBackLeft | kBackRight | kSideLeft | kSideRight,
     {1, 2, 0, 7, 5, 6, 3, 4}},
};

}  // namespace

ChannelOrder channel_order(const char *plugin_name, uint32_t channels)
{
    for (const Reorder &reorder : kReorders)
        if (reorder.channels == channels && strcmp(reorder.plugin, plugin_name) == 0)
            return {reorder.mask, reorder.source};
    return {channels < std::size(kDefaultMasks) ? kDefaultMasks[channels] : 0, nullptr};
}

}  // namespace zb::host
