// The synthesiser interface the MIDI plug-in is written against (input
// streams, songs with options, metadata, rendering and seeking), carried by
// WildMidi with a timidity-style patch-set configuration. Songs are
// independent of each other; the configuration is the process's, and
// WildMidi is called by one thread at a time.
#ifndef PLUGINS_MIDI_TIMIDITY_H
#define PLUGINS_MIDI_TIMIDITY_H

#include <cstddef>
#include <cstdint>

namespace zb::midi {

// Sample formats of MidSongOptions::format.
constexpr uint16_t MID_AUDIO_S16MSB = 0x9010;  // signed 16-bit; delivered in the host's byte order
constexpr int MID_SONG_TEXT = 0;
constexpr int MID_SONG_COPYRIGHT = 1;

struct MidSongOptions {
    uint32_t rate;
    uint16_t format;
    uint8_t channels;
    uint16_t buffer_size;  // samples per rendering pass
};

struct MidIStream;
struct MidSong;

// Reads the configuration and starts the synthesiser, once per process:
// later calls answer from the first one's result. Negative on failure.
int mid_init(const char *config_file);
// Shuts the synthesiser down; a later mid_init starts it again.
void mid_exit();

// The file's bytes, read whole (up to a cap); null when it cannot be read.
MidIStream *mid_istream_open_file(const char *path);
void mid_istream_close(MidIStream *stream);

// A song of the stream's bytes, rendered as the options say (44100 Hz
// signed 16-bit stereo only); null when the synthesiser refuses it.
MidSong *mid_song_load(MidIStream *stream, const MidSongOptions *options);
void mid_song_free(MidSong *song);

// Length in milliseconds (from samples in 64 bits), held at UINT32_MAX.
uint32_t mid_song_get_total_time(MidSong *song);
void mid_song_set_volume(MidSong *song, int volume);
void mid_song_start(MidSong *song);
// The song's first text (MID_SONG_TEXT) or copyright (MID_SONG_COPYRIGHT)
// event, or null; valid until the song is freed.
const char *mid_song_get_meta(MidSong *song, int kind);
// Renders up to `size` bytes into `buffer` and returns the bytes rendered;
// 0 at the end of the song. Short of the memory to render, it stops with
// what it has (maybe 0); mid_out_of_memory then says so.
size_t mid_song_read_wave(MidSong *song, void *buffer, size_t size);
// Moves to `ms` milliseconds; past the end the next read gives 0.
void mid_song_seek(MidSong *song, uint32_t ms);

// Whether the last call of this thread that failed or gave nothing (an open,
// a load, a read) did so for want of memory, not for the file's sake.
bool mid_out_of_memory();

// The sample at `ms` milliseconds at `rate`, in 64 bits.
uint64_t sample_at(uint64_t ms, uint32_t rate);

}  // namespace zb::midi

#endif
