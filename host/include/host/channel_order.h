// Where each channel of a plug-in's frames goes in a WAVE file: WAVE files
// hold the speakers in a fixed order, which some decoders do not deliver.
#ifndef HOST_CHANNEL_ORDER_H
#define HOST_CHANNEL_ORDER_H

#include <cstdint>
#include <span>
#include <vector>

namespace zb::host {

// WAVE speaker bits. A WAVE file holds its channels in the order of their
// bits, lowest first.
enum Speaker : uint32_t {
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

// A decoder's order for one channel count that is not WAVE's.
struct ChannelReorder {
    uint32_t channels;
    uint32_t mask;      // the speakers, as a WAVE channel mask
    uint8_t source[8];  // source[i] is the decoder's channel that goes to WAVE channel i
};

struct ChannelOrder {
    uint32_t mask = 0;  // the speakers, as a WAVE channel mask; 0: unassigned
    // source[i] is the plug-in's channel that goes to WAVE channel i;
    // empty when the plug-in delivers WAVE order already.
    std::vector<uint8_t> source;
};

// The order for `channels` channels. `speakers[i]` is the speaker that the
// plug-in names for its channel i (a WAVE speaker bit, 0 when it does not
// say): when it names one speaker for each channel, no two alike, those
// are the speakers. Otherwise the decoder's order for that count among
// `reorders`, or else WAVE order with the usual speakers for that many
// channels.
ChannelOrder channel_order(std::span<const ChannelReorder> reorders, std::span<const uint32_t> speakers,
                           uint32_t channels);

}  // namespace zb::host

#endif
