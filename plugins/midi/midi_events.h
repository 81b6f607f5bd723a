// The events of one track chunk, walked within its bounds as a Standard MIDI
// file stores them: each a delta time (a variable-length quantity of at most
// four bytes), then
// - a channel message (status 0x80 to 0xEF) with its one or two data bytes
//   (0x00 to 0x7F), or those data bytes alone under the running status;
// - a system-exclusive event (0xF0, or the escape 0xF7) with a
//   variable-length count of the bytes that follow;
// - a meta event: 0xFF, a type below 0x80, a variable-length count of its
//   data bytes. The End-of-Track event (0xFF 0x2F, no data) ends the track.
// Running status is a channel message's status, which its data bytes alone
// repeat. A system-exclusive event is a MIDI message and cancels it; a meta
// event is the file's own and leaves it in force (files are written that
// way, and the synthesiser reads them so). The system common and real-time
// messages (0xF1 to 0xF6, 0xF8 to 0xFE) have no place in a file: a track
// that holds one is damaged there.
#ifndef PLUGINS_MIDI_MIDI_EVENTS_H
#define PLUGINS_MIDI_MIDI_EVENTS_H

#include <cstddef>
#include <cstdint>
#include <functional>

namespace zb::midi {

constexpr uint32_t kMetaEndOfTrack = 0x2F;

struct Event {
    enum class Kind { Channel, SystemExclusive, Meta } kind;
    size_t start;  // of its delta time, from the start of the track's body
    size_t end;    // one past its last byte
    // Meta events only: the type, where its byte is, and the data.
    uint32_t meta_type;
    size_t type_offset;
    const uint8_t *data;
    uint32_t length;
};

// Calls `visit` with each event of the track body `body` in turn, until it
// answers false, the End-of-Track event has been visited, or the next event
// does not parse whole within the body (the walk visits none of it).
void walk_events(const uint8_t *body, size_t size, const std::function<bool(const Event &)> &visit);

// The same walk, visiting the meta events alone.
void walk_meta_events(const uint8_t *body, size_t size, const std::function<bool(const Event &)> &visit);

}  // namespace zb::midi

#endif
