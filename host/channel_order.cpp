#include "host/channel_order.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <numeric>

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

// WAVE order for the speakers the plug-in named: false unless each is one
// speaker and no two are alike.
bool order_named(std::span<const uint32_t> speakers, ChannelOrder &order)
{
    uint32_t mask = 0;
    for (uint32_t speaker : speakers) {
        if (!std::has_single_bit(speaker) || (mask & speaker))
            return false;
        mask |= speaker;
    }
    std::vector<uint8_t> source(speakers.size());
    std::iota(source.begin(), source.end(), 0);
    std::sort(source.begin(), source.end(), [&](uint8_t a, uint8_t b) { return speakers[a] < speakers[b]; });
    order.mask = mask;
    if (!std::is_sorted(speakers.begin(), speakers.end()))
        order.source = std::move(source);
    return true;
}

}  // namespace

ChannelOrder channel_order(std::span<const ChannelReorder> reorders, std::span<const uint32_t> speakers,
                           uint32_t channels)
{
    ChannelOrder order;
    if (channels != 0 && speakers.size() == channels && order_named(speakers, order))
        return order;
    for (const ChannelReorder &reorder : reorders)
        if (reorder.channels == channels)
            return {reorder.mask, {reorder.source, reorder.source + channels}};
    return {channels < std::size(kDefaultMasks) ? kDefaultMasks[channels] : 0, {}};
}

}  // namespace zb::host
