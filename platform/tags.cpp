// Tag lists: what AllocSysObjectTags, CreateNewProcTags and the creation
// tags of a library are read from.
#include "internal.h"

namespace zb::platform {

const TagItem *find_tag(const TagItem *tags, uint32_t id)
{
    for (; tags && tags->ti_Tag != TAG_DONE; ++tags)
        if (tags->ti_Tag == id)
            return tags;
    return nullptr;
}

std::vector<TagItem> read_tags(uint32_t first_tag, va_list pairs)
{
    std::vector<TagItem> tags;
    for (uint32_t tag = first_tag; tag != TAG_DONE; tag = va_arg(pairs, uint32_t))
        tags.push_back(TagItem{tag, va_arg(pairs, uintptr_t)});
    tags.push_back(TagItem{TAG_DONE, 0});
    return tags;
}

}  // namespace zb::platform
