// The five texts of a FLAC file's Vorbis comments, each in a 30-character
// slot padded with blanks.
#ifndef PLUGINS_FLAC_VORBIS_TEXTS_H
#define PLUGINS_FLAC_VORBIS_TEXTS_H

#include <cstddef>
#include <cstdint>

namespace zb::flac {

constexpr size_t kSlotChars = 30;

struct TextSlots {
    char title[kSlotChars + 1];
    char artist[kSlotChars + 1];
    char album[kSlotChars + 1];
    char genre[kSlotChars + 1];
    char comment[kSlotChars + 1];  // from "description"
};

// Applies one comment entry ("NAME=value", `length` bytes, not terminated)
// to the slots. True when its name is one of the five, even without "=".
bool apply_comment(TextSlots &slots, const uint8_t *entry, uint32_t length);

// Reads the first Vorbis comment block of `path` that holds at least one of
// the five names into `slots`; false when none does or the file cannot be
// read. Slots without an entry keep what they held.
bool read_vorbis_texts(const char *path, TextSlots &slots);

}  // namespace zb::flac

#endif
