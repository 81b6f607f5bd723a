// The bytes of a MIDI file as the synthesiser is handed them.
#ifndef PLUGINS_MIDI_SONG_BYTES_H
#define PLUGINS_MIDI_SONG_BYTES_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zb::midi {

// The file's header chunk and its track chunks alone: the synthesiser
// refuses other chunks, which readers of the format pass over. Each track is
// its playable part (see playable_track), so that a damaged file plays up to
// its damage. Its copyright events become sequencer-specific events, which
// the synthesiser ignores: it would keep their text and never free it, and
// the adapter reads the copyright itself. Empty, so that the song is
// refused, when no track holds a whole event.
std::vector<uint8_t> song_bytes(const uint8_t *data, size_t size);

}  // namespace zb::midi

#endif
