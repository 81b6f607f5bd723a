// The events of one track chunk, walked within its bounds for its meta
// events.
#ifndef PLUGINS_MIDI_MIDI_EVENTS_H
#define PLUGINS_MIDI_MIDI_EVENTS_H

#include <cstddef>
#include <cstdint>
#include <functional>

namespace zb::midi {

struct MetaEvent {
    uint32_t type;
    const uint8_t *data;
    uint32_t length;
    size_t type_offset;  // of its type byte, from the start of the track's body
};

// Calls `visit` with each meta event of the track body `body` until it
// answers false. Channel messages (with running status), sysex and meta
// events are stepped over by their own lengths; an event that runs past the
// body, a data byte without a running status or a system message ends the
// walk.
void walk_meta_events(const uint8_t *body, size_t size, const std::function<bool(const MetaEvent &)> &visit);

}  // namespace zb::midi

#endif
