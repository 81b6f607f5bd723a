#include "host/sample_layout.h"

namespace zb::host {

SampleLayout read_layout(const Zumbra &block, std::span<const ChannelReorder> reorders,
                         std::span<const uint32_t> speakers)
{
    SampleLayout layout;
    uint64_t rate = block.frequency;
    layout.channels = block.channel_count ? block.channel_count : 1;
    if (block.interleaved == 0 && block.channel_count == 2) {
        // A right channel that starts where the left one does is one mono
        // stream at twice the rate.
        if (block.pcm_right == block.pcm_buffer) {
            layout.kind = SampleLayout::Kind::DoubleRateMono;
            layout.channels = 1;
        } else {
            // Two channel buffers: each call fills twice the frames it
            // returns into each, at twice the rate.
            layout.kind = SampleLayout::Kind::Planar;
        }
        rate *= 2;
        speakers = {};
    }
    layout.order = channel_order(reorders, speakers, layout.channels);
    layout.rate = rate <= UINT32_MAX ? static_cast<uint32_t>(rate) : 0;
    return layout;
}

}  // namespace zb::host
