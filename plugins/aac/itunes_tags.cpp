/*
 * Turns the content of a "meta" atom held in memory into name/value texts. read_meta looks for
 * "ilst" children, read_item_list walks the items in each, and read_item reduces one item to its
 * tags, which reach the list through mp4reader_add_tag. The three walks share one pattern: a
 * header that does not fit its container ends that walk, and tags added earlier stay. The list
 * holds its own copies, so the atom's memory may be released after read_meta returns, and
 * free_tags releases the copies.
 */
#include "itunes_tags.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "atoms.h"
#include "frame/memory.h"
#include "id3v1/genres.h"

namespace zb::aac {
namespace {

struct StandardName {
    uint32_t item;
    const char *name;
};

constexpr StandardName kStandardNames[] = {
    {itunes("nam"), "title"},  {itunes("ART"), "artist"}, {itunes("wrt"), "writer"},       {itunes("alb"), "album"},
    {itunes("day"), "date"},   {itunes("too"), "tool"},   {itunes("cmt"), "comment"},      {itunes("gen"), "genre"},
    {fourcc("trkn"), "track"}, {fourcc("disk"), "disc"},  {fourcc("cpil"), "compilation"}, {fourcc("gnre"), "genre"},
    {fourcc("tmpo"), "tempo"}, {fourcc("covr"), "cover"},
};

const char *standard_name(uint32_t item)
{
    for (const StandardName &entry : kStandardNames)
        if (entry.item == item)
            return entry.name;
    // Reached by an item that has neither an entry above nor a "name" child of its own.
    return "unknown";
}

// A copy of `size` bytes up to the first zero, terminated; NULL when
// memory runs out.
char *copy_string(const uint8_t *bytes, uint64_t size)
{
    // The text in an atom need not end in a zero, so the search is bounded by `size`. A size of 0
    // gives an empty text, not NULL.
    size_t length = strnlen(reinterpret_cast<const char *>(bytes), size);
    auto *text = static_cast<char *>(alloc_vec(length + 1));
    if (text) {
        memcpy(text, bytes, length);
        text[length] = '\0';
    }
    return text;
}

void add_number(TagList &list, const char *name, unsigned value)
{
    char text[16];
    snprintf(text, sizeof text, "%u", value);
    mp4reader_add_tag(list, name, text);
}

// A "data" child of a number item: adds its tags and returns true (the
// item is done), or false when the content is too short to hold them.
bool read_number_data(uint32_t item, bytes::ByteReader data, uint64_t content, TagList &list)
{
    if (item == fourcc("tmpo") || item == fourcc("gnre")) {
        // `content` still counts the 8 bytes in front of the payload, which `data` has already
        // passed, so 10 means one 16-bit value is there.
        if (content < 10)
            return false;
        uint32_t value = data.be16();
        if (item == fourcc("tmpo")) {
            char text[16];
            // Padded to five digits: 120 becomes "00120 BPM".
            snprintf(text, sizeof text, "%.5u BPM", value);
            mp4reader_add_tag(list, "tempo", text);
        } else if (value >= 1 && value <= id3v1::kGenreCount) {
            // The stored index counts from 1 and genre_name from 0, so a stored 1 asks for genre
            // 0. An index out of range adds no tag, yet the item still counts as done.
            mp4reader_add_tag(list, "genre", id3v1::genre_name(value - 1));
        }
        return true;
    }
    if (content < 16)
        return false;
    // The payload starts with two unused bytes. 00 00 00 03 00 0C 00 00 gives track 3 and
    // totaltracks 12; a total of 0 adds no second tag.
    data.be16();
    uint32_t number = data.be16();
    uint32_t total = data.be16();
    bool track = item == fourcc("trkn");
    add_number(list, track ? "track" : "disc", number);
    if (total)
        add_number(list, track ? "totaltracks" : "totaldiscs", total);
    return true;
}

bool is_number_item(uint32_t item)
{
    return item == fourcc("tmpo") || item == fourcc("gnre") || item == fourcc("trkn") || item == fourcc("disk");
}

// One item: its "data" and "name" children, each bounded by the item.
void read_item(uint32_t item, const uint8_t *content, uint64_t size, TagList &list)
{
    // Both texts belong to this function until its end; mp4reader_add_tag makes its own copies.
    char *name = nullptr;
    char *value = nullptr;
    bool done = false;
    uint64_t offset = 0;
    while (offset < size) {
        bytes::ByteReader reader(content + offset, size - offset);
        AtomHeader child;
        if (!read_atom_header(reader, size - offset, child) || child.size == 0)
            break;
        const uint8_t *body = content + offset + child.header_size;
        uint64_t body_size = child.content_size();
        if (!done && child.type == fourcc("data") && body_size >= 8) {
            if (is_number_item(item)) {
                done = read_number_data(item, bytes::ByteReader(body + 8, body_size - 8), body_size, list);
            } else {
                // A later "data" child replaces the earlier text, so the last one is used.
                free_vec(value);
                value = copy_string(body + 8, body_size - 8);
            }
        } else if (!done && child.type == fourcc("name") && body_size >= 4) {
            free_vec(name);
            name = copy_string(body + 4, body_size - 4);
        }
        // An accepted header has a size of at least 8 and at most the bytes left, so the walk
        // moves forward and cannot pass `size`.
        offset += child.size;
    }
    // Added only after the walk, because the "name" child may come before or after "data".
    if (value && !done)
        mp4reader_add_tag(list, name ? name : standard_name(item), value);
    free_vec(name);
    free_vec(value);
}

void read_item_list(const uint8_t *content, uint64_t size, TagList &list)
{
    for (uint64_t offset = 0; offset < size;) {
        bytes::ByteReader reader(content + offset, size - offset);
        AtomHeader item;
        if (!read_atom_header(reader, size - offset, item) || item.size == 0)
            return;
        read_item(item.type, content + offset + item.header_size, item.content_size(), list);
        offset += item.size;
    }
}

}  // namespace

int32_t mp4reader_add_tag(TagList &list, const char *name, const char *value)
{
    if (!name || !*name || !value)
        return 0;
    // The new array and both copies are made before the list is touched, so a failure can release
    // them and leave the list as it was.
    auto *grown = static_cast<MP4Tag *>(alloc_vec((list.count + 1) * sizeof(MP4Tag)));
    char *name_copy = copy_text(name);
    char *value_copy = copy_text(value);
    if (!grown || !name_copy || !value_copy) {
        free_vec(grown);
        free_vec(name_copy);
        free_vec(value_copy);
        return 0;
    }
    if (list.count)
        memcpy(grown, list.tags, list.count * sizeof(MP4Tag));
    // Only the old array goes: its text pointers were copied into the new one, which now owns the
    // texts.
    free_vec(list.tags);
    list.tags = grown;
    list.tags[list.count++] = {name_copy, value_copy};
    return 1;
}

char *copy_text(const char *text) { return copy_string(reinterpret_cast<const uint8_t *>(text), strlen(text)); }

// The result points into the list and is valid only until free_tags; copy_text makes one that
// lasts.
const char *find_tag(const TagList &list, const char *name)
{
    for (uint32_t i = 0; i < list.count; ++i)
        if (strcasecmp(list.tags[i].name, name) == 0)
            return list.tags[i].value;
    return nullptr;
}

void free_tags(TagList &list)
{
    for (uint32_t i = 0; i < list.count; ++i) {
        free_vec(list.tags[i].name);
        free_vec(list.tags[i].value);
    }
    free_vec(list.tags);
    // Clearing the pointer and count leaves an empty list that can be filled or freed again.
    list = TagList{};
}

void read_meta(const uint8_t *content, size_t size, TagList &list)
{
    // Version and flags, then children of which "ilst" holds the items.
    for (uint64_t offset = 4; offset < size;) {
        bytes::ByteReader reader(content + offset, size - offset);
        AtomHeader child;
        if (!read_atom_header(reader, size - offset, child) || child.size == 0)
            return;
        // The walk goes on after an "ilst", so the items of a second one are appended.
        if (child.type == fourcc("ilst"))
            read_item_list(content + offset + child.header_size, child.content_size(), list);
        offset += child.size;
    }
}

}  // namespace zb::aac
