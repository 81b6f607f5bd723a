// A track of a Standard MIDI file rebuilt so that the synthesiser can read
// it without running past it: the synthesiser steps through a track by the
// lengths its events claim, and a damaged one sends it beyond the track and
// the song's bytes.
#ifndef PLUGINS_MIDI_PLAYABLE_TRACK_H
#define PLUGINS_MIDI_PLAYABLE_TRACK_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zb::midi {

struct PlayableTrack {
    // The track's events up to its End-of-Track event or to the first event
    // that does not parse whole (see walk_events), then an End-of-Track
    // event of its own when the track had none there.
    std::vector<uint8_t> body;
    // The track's own events kept, its End-of-Track event among them: 0 when
    // the first event is damaged.
    size_t events_kept;
};

PlayableTrack playable_track(const uint8_t *body, size_t size);

}  // namespace zb::midi

#endif
