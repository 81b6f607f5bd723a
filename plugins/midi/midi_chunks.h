// The chunks of a Standard MIDI file: the header chunk "MThd", the track
// chunks "MTrk", and any others, which readers pass over.
#ifndef PLUGINS_MIDI_MIDI_CHUNKS_H
#define PLUGINS_MIDI_MIDI_CHUNKS_H

#include <cstddef>
#include <cstdint>
#include <functional>

namespace zb::midi {

struct Chunk {
    const uint8_t *head;  // its 4-byte identifier, then its 4-byte length
    const uint8_t *body;
    uint64_t size;  // bytes of the body in the file: at most its length
    bool is(const char *id) const;
};

// Calls `visit` with each chunk from the "MThd" within the file's first 18
// bytes on, until it answers false; a chunk cut by the end of the file comes
// with what is there. Nothing without a header.
void walk_chunks(const uint8_t *data, size_t size, const std::function<bool(const Chunk &)> &visit);

}  // namespace zb::midi

#endif
