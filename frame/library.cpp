// Library initialisation, open, close, expunge and reference counting in the
// five families. The counts, version refusals and the delayed expunge are
// what the player and the platform see of a plug-in file before any stream
// runs, so each family keeps its own rules exactly:
//
//            libOpen                 libClose                  Obtain/Release (manager)
//   A        refuses version > own   count down, 0             count before the change
//   B, D     clears LIBF_DELEXP      last close runs a         count after the change
//                                    delayed expunge
//   B'       as B                    count down, 0             as B
//   C        refuses version > own   count down, 0             as B
#include "frame/library.h"

#include <cassert>
#include <cstring>

#include "frame/plugin.h"

// Set by libInit before anything else is bound, because bind calls through it. It never goes on
// the bound stack, so CloseLibs leaves it in place. The four below are filled through bind and
// become NULL again when CloseLibs releases them; family A gets them only through its extras.
ExecIFace *IExec;
DOSIFace *IDOS;
UtilityIFace *IUtility;
NewlibIFace *INewlib;
Interface *IDataTypes;

namespace zb::frame {
namespace {

// The library base record: the node, then the plug-in's own words.
struct LibBase {
    // Must stay the first member: base_of and libInit cast a Library pointer straight to LibBase.
    Library lib;
    // Kept from libInit until expunge_now hands it back as the result of the expunge.
    void *seg_list;
    ExecIFace *exec;
};

// What CloseLibs needs to undo one bind. Either slot may be NULL when the caller did not ask for
// that pointer.
struct BoundLibrary {
    Library *base;
    Interface *iface;
    Library **base_slot;
    Interface **iface_slot;
};

// Extras share this limit with the family's own set: family B binds three first, which leaves room
// for five.
constexpr size_t kMaxBound = 8;
constexpr size_t kManagerSlots = 8;

// The tags and vector tables point at one another and the resident tag points at them, so they all
// live here in static storage and not on the stack of build_tables.
struct FrameState {
    const LibraryDefinition *definition;
    const char *file_name;
    uint8_t version;
    uint16_t revision;
    const char *id_string;

    BoundLibrary bound[kMaxBound];
    size_t bound_count;

    // One entry more than the slots, for the end marker.
    const void *manager_vectors[kManagerSlots + 1];
    const void *main_vectors[ZBPLUG_SLOT_COUNT + 1];
    TagItem manager_tags[4];
    TagItem main_tags[4];
    const TagItem *interface_list[3];
    TagItem creation_tags[4];
};

FrameState g_frame;

Family family() { return g_frame.definition->family; }

LibBase *base_of(const InterfaceData &data) { return reinterpret_cast<LibBase *>(data.LibBase); }

template <typename Function>
const void *vector(Function function)
{
    return reinterpret_cast<const void *>(function);
}

// An all-ones pointer ends a vector table. NULL cannot do so, since empty slots inside the tables
// are NULL.
const void *const kEndOfVectors = reinterpret_cast<const void *>(~uintptr_t{0});

// Binding. Every library bound at initialisation goes on one stack, which
// CloseLibs releases last bound first.

bool bind(const char *name, uint32_t version, Library **base_slot, Interface **iface_slot, bool optional)
{
    Library *base = IExec->OpenLibrary(name, version);
    Interface *iface = base ? IExec->GetInterface(base, "main", 1, nullptr) : nullptr;
    // A library that opens but has no "main" interface counts as missing and is closed again. An
    // optional one then reports success with its slots untouched, so its user has to test the
    // pointer.
    if (!iface) {
        if (base)
            IExec->CloseLibrary(base);
        return optional;
    }
    // With no place left to remember the library it is given back at once. This fails even for an
    // optional one.
    if (g_frame.bound_count == kMaxBound) {
        IExec->DropInterface(iface);
        IExec->CloseLibrary(base);
        return false;
    }
    g_frame.bound[g_frame.bound_count++] = {base, iface, base_slot, iface_slot};
    if (base_slot)
        *base_slot = base;
    if (iface_slot)
        *iface_slot = iface;
    return true;
}

template <typename Iface>
bool bind_main(const char *name, uint32_t version, Iface **iface_slot)
{
    return bind(name, version, nullptr, reinterpret_cast<Interface **>(iface_slot), false);
}

void CloseLibs()
{
    while (g_frame.bound_count) {
        // The count drops before the entry is used, so the newest goes first and an empty stack
        // makes the call harmless. The interface is dropped while its library is still open.
        BoundLibrary &bound = g_frame.bound[--g_frame.bound_count];
        IExec->DropInterface(bound.iface);
        IExec->CloseLibrary(bound.base);
        if (bound.base_slot)
            *bound.base_slot = nullptr;
        if (bound.iface_slot)
            *bound.iface_slot = nullptr;
    }
}

bool bind_extras()
{
    const LibraryDefinition &definition = *g_frame.definition;
    for (size_t i = 0; i < definition.extra_count; ++i) {
        const ExtraLibrary &extra = definition.extras[i];
        // Stops at the first required library that fails. Those bound before it stay on the stack
        // for libInit to release.
        if (!bind(extra.name, extra.version, extra.base, extra.iface, extra.optional))
            return false;
    }
    return true;
}

bool bind_family_libraries()
{
    switch (family()) {
    case Family::A:
        // The extras come first so that after_bind can already call them; it does not run when one
        // of them fails.
        return bind_extras() && (!g_frame.definition->after_bind || g_frame.definition->after_bind());
    case Family::B:
    case Family::BPrime:
        return bind_main("dos.library", 52, &IDOS) && bind_main("utility.library", 52, &IUtility) &&
               bind_main("newlib.library", 52, &INewlib) && bind_extras();
    // The definition's extras are not bound in this family, and the result of bind is ignored.
    case Family::C:
        // The plug-in loads without its library and then finds no sounds.
        bind("datatypes.library", 50, nullptr, &IDataTypes, true);
        return true;
    case Family::D:
        return bind_main("dos.library", 52, &IDOS) && bind_main("utility.library", 52, &IUtility) && bind_extras();
    }
    return false;
}

Library *libInit(Library *library, void *seg_list, ExecIFace *exec)
{
    auto *base = reinterpret_cast<LibBase *>(library);
    base->lib.lib_Node.ln_Type = NT_LIBRARY;
    base->lib.lib_Node.ln_Pri = 0;
    base->lib.lib_Node.ln_Name = g_frame.file_name;
    base->lib.lib_Flags = LIBF_CHANGED | LIBF_SUMUSED;
    base->lib.lib_Version = g_frame.version;
    base->lib.lib_Revision = g_frame.revision;
    base->lib.lib_IdString = g_frame.id_string;
    base->seg_list = seg_list;
    base->exec = exec;
    IExec = exec;

    if (!bind_family_libraries()) {
        // Releases whatever part of the set was bound before the failure.
        CloseLibs();
        return nullptr;
    }
    return library;
}

void *expunge_now(LibBase *base)
{
    // Both words are read now because DeleteLibrary ends the life of the record that holds them.
    void *seg_list = base->seg_list;
    ExecIFace *exec = base->exec;
    // Families B and D take the node off the system's list before their libraries go; the others
    // do it afterwards.
    bool remove_first = family() == Family::B || family() == Family::D;
    if (remove_first)
        exec->Remove(&base->lib.lib_Node);
    // Runs ahead of CloseLibs, so the plug-in's own cleanup still has its interfaces.
    if (family() == Family::A && g_frame.definition->before_release)
        g_frame.definition->before_release();
    CloseLibs();
    if (!remove_first)
        exec->Remove(&base->lib.lib_Node);
    exec->DeleteLibrary(&base->lib);
    return seg_list;
}

Library *libOpen(LibraryManagerInterface *self, uint32_t version)
{
    LibBase *base = base_of(self->Data);
    switch (family()) {
    case Family::A:
    case Family::C:
        // With own version 1, a request for 2 gets NULL and leaves the open count alone, while 0
        // or 1 is accepted.
        if (version > g_frame.version)
            return nullptr;
        break;
    case Family::B:
    case Family::BPrime:
    case Family::D:
        // A new open cancels an expunge that was waiting for the last close. The cast narrows the
        // complement, which is computed as an int, back to the flag byte.
        base->lib.lib_Flags &= static_cast<uint8_t>(~LIBF_DELEXP);
        break;
    }
    ++base->lib.lib_OpenCnt;
    return &base->lib;
}

void *libExpunge(LibraryManagerInterface *self)
{
    LibBase *base = base_of(self->Data);
    if (base->lib.lib_OpenCnt != 0) {
        // Only families B and D act on this flag in libClose. In the others the library stays
        // until libExpunge is called again with the count at 0.
        base->lib.lib_Flags |= LIBF_DELEXP;
        return nullptr;
    }
    return expunge_now(base);
}

void *libClose(LibraryManagerInterface *self)
{
    LibBase *base = base_of(self->Data);
    --base->lib.lib_OpenCnt;
    bool completes_expunge = family() == Family::B || family() == Family::D;
    // For example, with two opens an expunge request only sets the flag. The first close leaves
    // the count at 1 and returns NULL; the second reaches 0, expunges and returns the segment
    // list. After expunge_now the base must not be touched.
    if (completes_expunge && base->lib.lib_OpenCnt == 0 && (base->lib.lib_Flags & LIBF_DELEXP))
        return expunge_now(base);
    return nullptr;
}

// Reference counts of an interface, kept in its header.
uint32_t libObtain(Interface *self)
{
    // From a count of 1, family A answers 1 and the others 2; the stored count is 2 either way.
    if (family() == Family::A)
        return self->Data.RefCount++;
    return ++self->Data.RefCount;
}

uint32_t libRelease(Interface *self)
{
    // From a count of 2, family A answers 2 and the others 1; the stored count is 1 either way.
    if (family() == Family::A)
        return self->Data.RefCount--;
    return --self->Data.RefCount;
}

uint32_t ZBPlug_Obtain(Interface *self)
{
    // In these two families the main interface is not counted: the answer is 0 and RefCount does
    // not change.
    if (family() == Family::A || family() == Family::C)
        return 0;
    return libObtain(self);
}

uint32_t ZBPlug_Release(Interface *self)
{
    if (family() == Family::A || family() == Family::C)
        return 0;
    return libRelease(self);
}

// Default plug-in operations.

uint32_t default_InitPlayer(ZBPlugIFace *, Zumbra *, uint32_t) { return 1; }

void default_ExitPlayer(ZBPlugIFace *, audio_player *)
{
    // The family's own text, whichever plug-in it is: every family-A
    // plug-in without an exit of its own says so on the debug output.
    if (family() == Family::A)
        IExec->DebugPrintF("Function ZB_AAC::ExitPlayer not implemented\n");
}

int32_t default_SeekPlayer(ZBPlugIFace *, Zumbra *, uint32_t) { return 0; }

uint32_t default_DoNotify(ZBPlugIFace *, Zumbra *, uint32_t, uint32_t) { return 0; }

// The close of every plug-in: releases the stream's record and frees it
// (unless the plug-in made it), then clears the block's pointers. What is
// already NULL is skipped, so a second close does nothing.
void ZBPlug_ClosePlayer(ZBPlugIFace *, Zumbra *block)
{
    if (!block)
        return;
    const StreamRecord &type = g_frame.definition->record;
    if (void *record = block->plugin_data) {
        // The release runs first because it reads the record to find what to free. A size of 0
        // means that it has freed the record as well, so FreeVec must be skipped.
        if (type.release)
            type.release(record);
        if (type.size)
            IExec->FreeVec(record);
    }
    // Runs without a record too, so a failed init or open also ends with NULL pointers.
    clear_stream_pointers(block);
}

template <typename Function>
const void *op_or_default(Function op, Function fallback)
{
    // Both arguments share one type, so a default whose signature differs from the operation's
    // does not compile.
    return vector(op ? op : fallback);
}

void build_tables()
{
    FrameState &f = g_frame;
    const PluginOps &ops = f.definition->ops;

    // Callers reach these functions by position, so the order is fixed and the unused third and
    // fourth slots must stay.
    const void *manager[] = {vector(libObtain), vector(libRelease), nullptr, nullptr, vector(libOpen),
                             vector(libClose),  vector(libExpunge), nullptr};
    static_assert(sizeof manager / sizeof *manager == kManagerSlots);
    memcpy(f.manager_vectors, manager, sizeof manager);
    f.manager_vectors[kManagerSlots] = kEndOfVectors;

    // Follows the member order of ZBPlugIFace; close has to remain at index 7, where fail_open
    // calls it. The announce, open, decode and test operations have no default, so a NULL there
    // goes into the table as it is.
    const void *main[] = {
        vector(ZBPlug_Obtain),
        vector(ZBPlug_Release),
        nullptr,
        nullptr,
        vector(ops.announce),
        op_or_default(ops.init, default_InitPlayer),
        vector(ops.open),
        vector(ZBPlug_ClosePlayer),
        vector(ops.decode),
        op_or_default(ops.exit, default_ExitPlayer),
        vector(ops.test),
        op_or_default(ops.seek, default_SeekPlayer),
        op_or_default(ops.notify, default_DoNotify),
    };
    static_assert(sizeof main / sizeof *main == ZBPLUG_SLOT_COUNT);
    memcpy(f.main_vectors, main, sizeof main);
    f.main_vectors[ZBPLUG_SLOT_COUNT] = kEndOfVectors;

    auto tag = [](uint32_t id, const void *data) { return TagItem{id, reinterpret_cast<uintptr_t>(data)}; };
    f.manager_tags[0] = tag(MIT_Name, "__library");
    f.manager_tags[1] = tag(MIT_VectorTable, f.manager_vectors);
    f.manager_tags[2] = TagItem{MIT_Version, 1};
    f.manager_tags[3] = TagItem{TAG_DONE, 0};
    f.main_tags[0] = tag(MIT_Name, "main");
    f.main_tags[1] = tag(MIT_VectorTable, f.main_vectors);
    f.main_tags[2] = TagItem{MIT_Version, 1};
    f.main_tags[3] = TagItem{TAG_DONE, 0};
    f.interface_list[0] = f.manager_tags;
    f.interface_list[1] = f.main_tags;
    f.interface_list[2] = nullptr;
    // Asks for room for the whole LibBase, not just Library; libInit writes seg_list and exec
    // behind the node.
    f.creation_tags[0] = TagItem{CLT_DataSize, sizeof(LibBase)};
    f.creation_tags[1] = tag(CLT_InitFunc, vector(libInit));
    f.creation_tags[2] = tag(CLT_Interfaces, f.interface_list);
    f.creation_tags[3] = TagItem{TAG_DONE, 0};
}

}  // namespace

void *new_stream_record(Zumbra *block, size_t size)
{
    // A definition whose plug-in makes its own record has size 0 and so must not come through
    // here.
    assert(size == g_frame.definition->record.size && "the record type of the library definition");
    // An earlier pointer would be overwritten without being freed, hence one call per stream.
    // Clearing lets a release tell members that were never set from those that were.
    block->plugin_data = IExec->AllocVec(static_cast<uint32_t>(size), MEMF_SHARED | MEMF_CLEAR);
    return block->plugin_data;
}

Resident make_resident(const Resident *self, const LibraryDefinition &definition, const char *file_name,
                       uint8_t version, uint16_t revision, const char *id_string)
{
    // Only the address is kept, so the definition must live as long as the library. The strings
    // are held the same way.
    g_frame.definition = &definition;
    g_frame.file_name = file_name;
    g_frame.version = version;
    g_frame.revision = revision;
    g_frame.id_string = id_string;
    // Copies the operations into the vector table now; later changes to the definition's ops have
    // no effect.
    build_tables();

    Resident resident{};
    resident.rt_MatchWord = RTC_MATCHWORD;
    // Has to be the tag's final address, which the caller passes in, because the local object is
    // returned by value.
    resident.rt_MatchTag = self;
    resident.rt_EndSkip = g_frame.creation_tags;
    // RTF_AUTOINIT makes the system create the library from the tag list in rt_Init, which leads
    // it to libInit.
    resident.rt_Flags = RTF_AUTOINIT | RTF_NATIVE;
    resident.rt_Version = version;
    resident.rt_Type = NT_LIBRARY;
    resident.rt_Pri = 0;
    resident.rt_Name = file_name;
    resident.rt_IdString = id_string;
    resident.rt_Init = g_frame.creation_tags;
    return resident;
}

}  // namespace zb::frame
