/*
 * Fills the five text slots from a FLAC file through libFLAC's metadata iterator. The iterator
 * walks the file's metadata blocks, each Vorbis comment block is split into entries, and an
 * entry's name picks the slot that its value overwrites. The walk ends at the first block with a
 * known name.
 */
#include "vorbis_texts.h"

#include <FLAC/metadata.h>
#include <strings.h>

#include <cstring>

namespace zb::flac {

namespace {

// A value over 30 blanks, cut to 30 characters: callers compare the padded
// slots as they are.
void fill_slot(char *slot, const uint8_t *value, size_t length)
{
    // "Abc" becomes three letters and 27 blanks, with the NUL at index 30; an empty value gives 30
    // blanks.
    memset(slot, ' ', kSlotChars);
    memcpy(slot, value, length < kSlotChars ? length : kSlotChars);
    slot[kSlotChars] = '\0';
}

char *slot_named(TextSlots &slots, const uint8_t *name, size_t length)
{
    struct Named {
        const char *name;
        char *slot;
    } const names[] = {
        {"artist", slots.artist}, {"album", slots.album},         {"title", slots.title},
        {"genre", slots.genre},   {"description", slots.comment},
    };
    // The lengths must agree first: `name` is not terminated, and strncasecmp alone would take
    // "art" for "artist".
    for (const Named &named : names)
        if (strlen(named.name) == length && strncasecmp(named.name, reinterpret_cast<const char *>(name), length) == 0)
            return named.slot;
    return nullptr;
}

// The entries of one comment block; true when any of them is one of the five.
bool apply_block(TextSlots &slots, const FLAC__StreamMetadata_VorbisComment &comments)
{
    bool found = false;
    // No early exit: every entry is applied, so of two with the same name the later one stays.
    for (uint32_t i = 0; i < comments.num_comments; ++i)
        found |= apply_comment(slots, comments.comments[i].entry, comments.comments[i].length);
    return found;
}

}  // namespace

bool apply_comment(TextSlots &slots, const uint8_t *entry, uint32_t length)
{
    if (!entry)
        return false;
    const auto *equals = static_cast<const uint8_t *>(memchr(entry, '=', length));
    // For "TITLE=Abc", 9 bytes, the name length is 5 and the value length 9 - 5 - 1 = 3.
    size_t name_length = equals ? static_cast<size_t>(equals - entry) : length;
    char *slot = slot_named(slots, entry, name_length);
    if (!slot)
        return false;
    if (equals)
        fill_slot(slot, equals + 1, length - name_length - 1);
    return true;
}

bool read_vorbis_texts(const char *path, TextSlots &slots)
{
    FLAC__Metadata_SimpleIterator *iterator = FLAC__metadata_simple_iterator_new();
    if (!iterator)
        return false;
    bool found = false;
    if (FLAC__metadata_simple_iterator_init(iterator, path, true, true)) {
        do {
            // `continue` jumps to the loop condition, so the iterator still advances.
            if (FLAC__metadata_simple_iterator_get_block_type(iterator) != FLAC__METADATA_TYPE_VORBIS_COMMENT)
                continue;
            // The block is a copy that belongs to the caller, hence the delete once its texts are
            // in the slots.
            if (FLAC__StreamMetadata *block = FLAC__metadata_simple_iterator_get_block(iterator)) {
                found = apply_block(slots, block->data.vorbis_comment);
                FLAC__metadata_object_delete(block);
            }
        } while (!found && FLAC__metadata_simple_iterator_next(iterator));
    }
    FLAC__metadata_simple_iterator_delete(iterator);
    return found;
}

}  // namespace zb::flac
