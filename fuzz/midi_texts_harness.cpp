// The MIDI plug-in's file reading over any file image: the text scanner and
// the bytes handed to the synthesiser.
#include <cstddef>
#include <cstdint>

#include "midi_texts.h"
#include "song_bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    zb::midi::scan_texts(data, size);
    zb::midi::song_bytes(data, size);
    return 0;
}
