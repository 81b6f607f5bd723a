// datatypes.library: recognition and objects over the installed classes
// (8SVX sounds alone).
#include <cstdarg>

#include "internal.h"
#include "platform/datatypes.h"
#include "svx_sound.h"

namespace zb::platform {
namespace {

// Recognises an 8SVX sound held in memory, and builds, queries and frees objects over it, through
// the function table that datatypes_interface() hands out. The variadic entries collect their
// arguments into a tag vector with read_tags(), and both recognition and creation get the data's
// address and size from memory_source(). The two are independent: NewDTObject() needs no DataType
// from ObtainDataType(). An object from NewDTObject() answers GetDTAttrs() until DisposeDTObject()
// ends it.
DataTypeHeader g_8svx_header = {"8SVX", GID_SOUND, ZB_MAKE_ID('8', 'S', 'V', 'X')};

// The memory source a tag list names, or false when it names none.
bool memory_source(const std::vector<TagItem> &tags, const uint8_t *&address, size_t &size)
{
    const TagItem *where = find_tag(tags.data(), DTA_SourceAddress);
    const TagItem *length = find_tag(tags.data(), DTA_SourceSize);
    // An address of 0 counts as no source, while a size of 0 is passed on. The outputs are written
    // only on success.
    if (!where || !length || !where->ti_Data)
        return false;
    address = reinterpret_cast<const uint8_t *>(where->ti_Data);
    size = length->ti_Data;
    return true;
}

// Sources other than memory are not served, so the handle is never read.
DataType *ObtainDataType(uint32_t type, void *handle, ...)
{
    va_list pairs;
    va_start(pairs, handle);
    std::vector<TagItem> tags = read_tags(va_arg(pairs, uint32_t), pairs);
    va_end(pairs);
    const uint8_t *address;
    size_t size;
    // The order matters: memory_source() sets address and size, so is_8svx() may run only after it
    // has returned true.
    if (type != DTST_MEMORY || !memory_source(tags, address, size) || !is_8svx(address, size))
        return nullptr;
    // The caller gives this back through ReleaseDataType(). The header it points to is static and
    // shared, so it is not freed with it.
    auto *data_type = static_cast<DataType *>(alloc_vec(sizeof(DataType), MEMF_CLEAR));
    if (data_type)
        data_type->dtn_Header = &g_8svx_header;
    return data_type;
}

void ReleaseDataType(DataType *data_type) { free_vec(data_type); }

Object *NewDTObject(const char *name, ...)
{
    va_list pairs;
    va_start(pairs, name);
    std::vector<TagItem> tags = read_tags(va_arg(pairs, uint32_t), pairs);
    va_end(pairs);
    const TagItem *type = find_tag(tags.data(), DTA_SourceType);
    const TagItem *group = find_tag(tags.data(), DTA_GroupID);
    const uint8_t *address;
    size_t size;
    // The source type is required, but the group may be left out; only a group other than
    // GID_SOUND is refused.
    if (!type || type->ti_Data != DTST_MEMORY || (group && group->ti_Data != GID_SOUND) ||
        !memory_source(tags, address, size))
        return nullptr;
    return new_8svx_object(address, size);
}

// Stores one attribute; false when the object lacks it.
bool store(const DTObject &object, uint32_t tag, uintptr_t *storage)
{
    uintptr_t value = 0;
    switch (tag) {
    case DTA_ObjName:
        value = reinterpret_cast<uintptr_t>(object.name);
        break;
    case DTA_ObjAuthor:
        value = reinterpret_cast<uintptr_t>(object.author);
        break;
    case DTA_ObjAnnotation:
        value = reinterpret_cast<uintptr_t>(object.annotation);
        break;
    // This and the period give the address of the object's own field, not a copy, so the pointer
    // must not outlive the object.
    case SDTA_VoiceHeader:
        value = reinterpret_cast<uintptr_t>(&object.voice);
        break;
    case SDTA_ReplayPeriod:
        value = reinterpret_cast<uintptr_t>(&object.period);
        break;
    // Stored directly, because a length of 0 is a valid answer here, while a 0 in the other cases
    // means the attribute is absent.
    case SDTA_SampleLength:
        *storage = object.length;
        return true;
    case SDTA_Sample:
        value = reinterpret_cast<uintptr_t>(object.left);
        break;
    case SDTA_LeftSample:
        // With two channels this is the left one. A single channel counts as left only when the
        // sound is marked kChanLeft.
        value = object.right || object.channels == kChanLeft ? reinterpret_cast<uintptr_t>(object.left) : 0;
        break;
    case SDTA_RightSample:
        // A single channel marked kChanRight is kept in object.left, so that buffer is the answer
        // here.
        value = object.right                    ? reinterpret_cast<uintptr_t>(object.right)
                : object.channels == kChanRight ? reinterpret_cast<uintptr_t>(object.left)
                                                : 0;
        break;
    default:
        return false;
    }
    if (!value)
        return false;
    *storage = value;
    return true;
}

uint32_t GetDTAttrs(Object *object, ...)
{
    va_list pairs;
    va_start(pairs, object);
    std::vector<TagItem> tags = read_tags(va_arg(pairs, uint32_t), pairs);
    va_end(pairs);
    if (!object)
        return 0;
    uint32_t stored = 0;
    // Each ti_Data is the address of a variable as wide as uintptr_t. An attribute the object
    // lacks leaves its variable untouched and uncounted: three tags with no author present give 2.
    for (const TagItem &tag : tags)
        if (tag.ti_Tag != TAG_DONE && tag.ti_Data &&
            store(*object, tag.ti_Tag, reinterpret_cast<uintptr_t *>(tag.ti_Data)))
            ++stored;
    return stored;
}

void DisposeDTObject(Object *object) { dispose_8svx_object(object); }

DataTypesIFace g_datatypes = [] {
    DataTypesIFace datatypes{};
    datatypes.ObtainDataType = ObtainDataType;
    datatypes.ReleaseDataType = ReleaseDataType;
    datatypes.NewDTObject = NewDTObject;
    datatypes.GetDTAttrs = GetDTAttrs;
    datatypes.DisposeDTObject = DisposeDTObject;
    return datatypes;
}();

}  // namespace

Interface *datatypes_interface() { return reinterpret_cast<Interface *>(&g_datatypes); }

}  // namespace zb::platform
