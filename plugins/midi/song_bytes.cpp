/*
 * Builds a new file image in one chunk walk: the header is copied, then playable_track rebuilds
 * each track before append_track writes it with a fresh length.
 */
#include "song_bytes.h"

#include "midi_chunks.h"
#include "midi_events.h"
#include "playable_track.h"

namespace zb::midi {

namespace {

constexpr uint8_t kMetaCopyright = 0x02;
constexpr uint8_t kMetaSequencerSpecific = 0x7F;

void append_track(std::vector<uint8_t> &song, const PlayableTrack &track)
{
    // Recomputed, since cutting or closing the track may have changed its size.
    const auto length = static_cast<uint32_t>(track.body.size());
    song.insert(song.end(), {'M', 'T', 'r', 'k', static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                             static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
    // Turns type_offset, which counts from the body, into an index in the song: after a 14-byte
    // header chunk the first body starts at 22, so the type in 00 FF 02 lands at 24.
    const size_t body_start = song.size();
    song.insert(song.end(), track.body.begin(), track.body.end());
    walk_meta_events(track.body.data(), track.body.size(), [&](const Event &meta) {
        if (meta.meta_type == kMetaCopyright)
            song[body_start + meta.type_offset] = kMetaSequencerSpecific;
        return true;
    });
}

}  // namespace

std::vector<uint8_t> song_bytes(const uint8_t *data, size_t size)
{
    std::vector<uint8_t> song;
    bool playable = false;
    walk_chunks(data, size, [&](const Chunk &chunk) {
        // The walk starts at the header; a later "MThd" is another chunk.
        if (song.empty()) {
            // Identifier, length and body lie together in the file, so one range copies them.
            song.insert(song.end(), chunk.head, chunk.body + chunk.size);
        } else if (chunk.is("MTrk")) {
            PlayableTrack track = playable_track(chunk.body, chunk.size);
            playable = playable || track.events_kept > 0;
            append_track(song, track);
        }
        return true;
    });
    if (!playable)
        song.clear();
    return song;
}

}  // namespace zb::midi
