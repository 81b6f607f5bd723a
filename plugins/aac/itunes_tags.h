// iTunes metadata: the item list of a "meta" atom as name/value texts, in
// file order. Numbers (genre index, tempo, track and disc) become text here.
// Every text and the list itself are the platform's memory.
#ifndef PLUGINS_AAC_ITUNES_TAGS_H
#define PLUGINS_AAC_ITUNES_TAGS_H

#include <cstddef>
#include <cstdint>

namespace zb::aac {

struct MP4Tag {
    char *name;
    char *value;
};

struct TagList {
    MP4Tag *tags = nullptr;
    uint32_t count = 0;
};

// Adds a copy of `name` and `value`; 0 (list unchanged) for an empty name,
// a NULL value or when memory runs out.
int32_t mp4reader_add_tag(TagList &list, const char *name, const char *value);
// A copy of `text` in the platform's memory (free_vec releases it); NULL
// when memory runs out.
char *copy_text(const char *text);
// The value of the first tag named `name` (case ignored), or NULL.
const char *find_tag(const TagList &list, const char *name);
void free_tags(TagList &list);

// Reads the content of a "meta" atom (after its header) into `list`.
void read_meta(const uint8_t *content, size_t size, TagList &list);

}  // namespace zb::aac

#endif
