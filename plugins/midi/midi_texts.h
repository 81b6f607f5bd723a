// The first text event and the first copyright event of a Standard MIDI
// file, found by walking its track chunks within their bounds.
#ifndef PLUGINS_MIDI_MIDI_TEXTS_H
#define PLUGINS_MIDI_MIDI_TEXTS_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace zb::midi {

struct MidiTexts {
    std::string text;       // meta event 01
    std::string copyright;  // meta event 02
};

// Reads the texts from the track chunks of the file image `data`. A damaged
// track ends its own walk (see walk_meta_events); what was found stays.
MidiTexts scan_texts(const uint8_t *data, size_t size);

}  // namespace zb::midi

#endif
