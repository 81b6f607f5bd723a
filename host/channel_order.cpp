#include "host/channel_order.h"

#include <iterator>

namespace zb::host {
namespace {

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

}  // namespace

ChannelOrder channel_order(std::span<const ChannelReorder> reorders, uint32_t channels)
{
    for (const ChannelReorder &reorder : reorders)
        if (reorder.channels == channels)
            return {reorder.mask, reorder.source};
    return {channels < std::size(kDefaultMasks) ? kDefaultMasks[channels] : 0, nullptr};
}

}  // namespace zb::host
