// WildMidi loads the patches a song uses when the song opens and frees each
// one when the last song using it closes: every fuzz input read its
// instruments from the patch set again, a few inputs a second. A song that
// names every program and every drum is held open for the life of the fuzz
// process, so each patch is read once. Called by the harness after the
// plug-in started the synthesiser.
#include <wildmidi_lib.h>

#include <cstdint>
#include <utility>
#include <vector>

void zb_fuzz_after_load()
{
    // A format-0 file whose one track changes channel 1 to every program and
    // strikes every note on the drum channel.
    std::vector<uint8_t> track;
    for (uint8_t program = 0; program < 128; ++program)
        track.insert(track.end(), {0x00, 0xC0, program});
    for (uint8_t note = 0; note < 128; ++note)
        track.insert(track.end(), {0x00, 0x99, note, 0x40, 0x00, 0x89, note, 0x00});
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    std::vector<uint8_t> song = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k'};
    const auto length = static_cast<uint32_t>(track.size());
    song.insert(song.end(), {static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                             static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
    song.insert(song.end(), track.begin(), track.end());
    // Kept open until the process ends, with the bytes the synthesiser reads
    // while a song is open; reachable, so not a leak.
    static std::vector<uint8_t> held_bytes = std::move(song);
    static midi *held = WildMidi_OpenBuffer(held_bytes.data(), static_cast<uint32_t>(held_bytes.size()));
    (void)held;
}
