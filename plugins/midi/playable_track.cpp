/*
 * Copies the prefix of a track that walk_events accepts and closes it where needed.
 */
#include "playable_track.h"

#include "midi_events.h"

namespace zb::midi {

PlayableTrack playable_track(const uint8_t *body, size_t size)
{
    PlayableTrack track{{}, 0};
    size_t kept = 0;
    bool ended = false;
    walk_events(body, size, [&](const Event &event) {
        kept = event.end;
        ++track.events_kept;
        ended = event.kind == Event::Kind::Meta && event.meta_type == kMetaEndOfTrack;
        return true;
    });
    track.body.assign(body, body + kept);
    // Delta time 0, then FF 2F 00: a track without one whole event becomes just these four bytes.
    if (!ended)
        track.body.insert(track.body.end(), {0x00, 0xFF, kMetaEndOfTrack, 0x00});
    return track;
}

}  // namespace zb::midi
