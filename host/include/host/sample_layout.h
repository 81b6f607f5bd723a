// How an open stream's samples are laid out, as the stand-in reads the
// block: the rate and channels it delivers, and where each channel goes.
#ifndef HOST_SAMPLE_LAYOUT_H
#define HOST_SAMPLE_LAYOUT_H

#include <cstdint>
#include <span>

#include "frame/zbplug.h"
#include "host/channel_order.h"

namespace zb::host {

struct SampleLayout {
    // Of the samples the stand-in delivers; 0 where that passes 32 bits,
    // as twice a block's rate can.
    uint32_t rate = 0;
    uint32_t channels = 0;  // interleaved, in WAVE order
    ChannelOrder order;
    enum class Kind { Interleaved, Planar, DoubleRateMono } kind = Kind::Interleaved;

    // A WAVE header can carry these samples: a rate not 0, and a byte rate
    // (rate x channels x 2) within its 32 bits.
    bool fits_wav() const { return rate != 0 && rate <= UINT32_MAX / (uint64_t{channels} * 2); }
};

// The layout of the samples that `block` describes after an open; the
// interleaved channels go to the speakers the plug-in named for them,
// `speakers`, or else are ordered by `reorders` (see channel_order). The
// rate is worked out in 64 bits, since the layouts at twice the block's
// rate can pass 32.
SampleLayout read_layout(const Zumbra &block, std::span<const ChannelReorder> reorders,
                         std::span<const uint32_t> speakers);

}  // namespace zb::host

#endif
