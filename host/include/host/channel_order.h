// Where each channel of a plug-in's frames goes in a WAVE file: WAVE files
// hold the speakers in a fixed order, which some decoders do not deliver.
#ifndef HOST_CHANNEL_ORDER_H
#define HOST_CHANNEL_ORDER_H

#include <cstdint>

namespace zb::host {

struct ChannelOrder {
    uint32_t mask = 0;  // the speakers, as a WAVE channel mask; 0: unassigned
    // source[i] is the plug-in's channel that goes to WAVE channel i;
    // NULL when the plug-in delivers WAVE order already.
    const uint8_t *source = nullptr;
};

// The order for `channels` channels from the plug-in whose descriptor is
// named `plugin_name`.
ChannelOrder channel_order(const char *plugin_name, uint32_t channels);

}  // namespace zb::host

#endif
