// Where each channel of a plug-in's frames goes in a WAVE file: WAVE files
// hold the speakers in a fixed order, which some decoders do not deliver.
#ifndef HOST_CHANNEL_ORDER_H
#define HOST_CHANNEL_ORDER_H

#include <cstdint>
#include <span>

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
    // NULL when the plug-in delivers WAVE order already.
    const uint8_t *source = nullptr;
};

// The order for `channels` channels from a decoder whose orders other than
// WAVE's are `reorders`: the one for that count, or else WAVE order with
// the usual speakers for that many channels.
ChannelOrder channel_order(std::span<const ChannelReorder> reorders, uint32_t channels);

}  // namespace zb::host

#endif
