// The RIFF chunk walk of a WAVE file, from behind the 12-byte file header up
// to the start of the "data" body.
#ifndef PLUGINS_WAVE_WAV_CHUNKS_H
#define PLUGINS_WAVE_WAV_CHUNKS_H

#include <cstdint>

#include "wav_codec.h"

struct wav_data_chunk {
    uint32_t size;        // the "data" chunk's size as stored
    uint32_t fact_count;  // frames from a "fact" chunk, 0 without one
};

// Reads chunks until "data" and leaves the file at its first byte. Every
// "fmt " chunk replaces the format copy and codec of the one before it:
// `record` gets the chunk (`fmt`, `fmt_size`), the table row's routines and
// the codec's set-up. False when the file is refused; what the walk made is
// then still in `record`, for wav_release_format.
bool wav_walk_chunks(DosFile *file, wav_private *record, wav_data_chunk &data);

// Releases the codec state (through the row's `free`, else FreeVec) and the
// format copy.
void wav_release_format(wav_private *record);

#endif
