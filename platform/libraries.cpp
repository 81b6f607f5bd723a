// Libraries and interfaces: the system's library list, the registry of the
// platform's own libraries, and libraries created from a file's resident tag.
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "internal.h"
#include "never_destroyed.h"
#include "platform/newlib.h"
#include "platform/platform.h"

namespace zb::platform {
namespace {

// What the platform keeps about one library beside its base.
struct LibraryRecord {
    // A builtin's Library lives in g_builtins, not in alloc_vec memory, so DeleteLibrary and
    // RemLibrary refuse it, and its openings are counted directly instead of through a manager.
    bool builtin = false;
    Segment *segment = nullptr;           // the file a created library came from
    std::vector<Interface *> interfaces;  // built from the vector tables
    // Points at the entry of interfaces named "__library", so it is freed with them and not on its
    // own. While it is null the library cannot be opened, closed or expunged.
    LibraryManagerInterface *manager = nullptr;
};

// The platform's own libraries, each with its version and its "main"
// interface.
struct BuiltinLibrary {
    const char *name;
    uint16_t version;
    Interface *(*main)();
    Library library;
};

// The list nodes, the records and each main interface's LibBase hold the address of an entry's
// library, so the entries must stay where they are.
BuiltinLibrary g_builtins[] = {
    {"dos.library", 54, [] { return reinterpret_cast<Interface *>(dos_interface()); }, {}},
    {"utility.library", 54, [] { return reinterpret_cast<Interface *>(utility_interface()); }, {}},
    {"newlib.library", 53, [] { return newlib_interface(); }, {}},
    {"datatypes.library", 54, [] { return datatypes_interface(); }, {}},
    {"asyncio.library", 40, [] { return asyncio_interface(); }, {}},
    {"faad.library", 2, [] { return faad_interface(); }, {}},
};

// Recursive because OpenLibrary holds it while InitResident and AddLibrary lock it again, and
// because a library's own init, Open, Close and Expunge run under it and may call back into exec.
std::recursive_mutex g_lock;
// Never destroyed, like every table that a process may reach: an engine
// module left running may still open a library while the process exits.
NeverDestroyed<std::map<Library *, LibraryRecord>> g_records;
// File names without a folder that OpenLibrary refuses, even when the library is already in the
// list.
NeverDestroyed<std::set<std::string>> g_missing;

// The system's library list, in the classic doubly linked form with head and
// tail sentinels.
Node g_head{};
Node g_tail{};

void init_list()
{
    // An empty list is the two sentinels linked to each other. AddLibrary follows g_tail.ln_Pred
    // without a null check, so this must run before the first library is added.
    g_head.ln_Succ = &g_tail;
    g_tail.ln_Pred = &g_head;
}

BuiltinLibrary *builtin_of(Library *library)
{
    for (BuiltinLibrary &builtin : g_builtins)
        if (&builtin.library == library)
            return &builtin;
    return nullptr;
}

// Compares names case-sensitively and returns the first match. The cast back from the node relies
// on lib_Node being the first member of Library.
Library *find_in_list(const char *name)
{
    for (Node *node = g_head.ln_Succ; node && node != &g_tail; node = node->ln_Succ)
        if (node->ln_Name && strcmp(node->ln_Name, name) == 0)
            return reinterpret_cast<Library *>(node);
    return nullptr;
}

// The end mark is all ones rather than null, so a null entry counts as a slot; GetInterface and
// DropInterface test for one before calling.
const void *const kEndOfVectors = reinterpret_cast<const void *>(~uintptr_t{0});

// An interface built from a vector table: the header, then the slots.
Interface *make_interface(Library *base, const TagItem *tags)
{
    const TagItem *name = find_tag(tags, MIT_Name);
    const TagItem *table = find_tag(tags, MIT_VectorTable);
    const TagItem *version = find_tag(tags, MIT_Version);
    if (!name || !table)
        return nullptr;
    auto *vectors = reinterpret_cast<const void *const *>(table->ti_Data);
    size_t slots = 0;
    // The end mark is not counted: a table of Obtain, Release, one more function and the mark
    // gives 3 slots, which is 24 bytes behind the header with 8-byte pointers.
    while (vectors[slots] != kEndOfVectors)
        ++slots;
    size_t size = sizeof(InterfaceData) + slots * sizeof(void *);
    auto *iface = static_cast<Interface *>(alloc_vec(static_cast<uint32_t>(size), MEMF_CLEAR));
    if (!iface)
        return nullptr;
    iface->Data.Link.ln_Type = NT_INTERFACE;
    // Only the pointer is kept, so the name in the tag must live as long as the interface.
    iface->Data.Link.ln_Name = reinterpret_cast<const char *>(name->ti_Data);
    iface->Data.LibBase = base;
    iface->Data.Version = version ? static_cast<uint32_t>(version->ti_Data) : 1;
    memcpy(reinterpret_cast<unsigned char *>(iface) + sizeof(InterfaceData), vectors, slots * sizeof(void *));
    return iface;
}

// Frees memory only: the caller still has to erase the record, unlink the node and unload the
// segment where those apply.
void free_library(Library *library, LibraryRecord &record)
{
    for (Interface *iface : record.interfaces)
        free_vec(iface);
    free_vec(library);
}

// The first two slots of an interface built from a vector table are its
// Obtain and Release.
using CountFunction = uint32_t (*)(Interface *);
// Reads the array that make_interface copied behind the header. The index is not checked, so the
// table must have had at least that many slots.
CountFunction slot(Interface *iface, size_t index)
{
    auto *slots = reinterpret_cast<CountFunction *>(reinterpret_cast<unsigned char *>(iface) + sizeof(InterfaceData));
    return slots[index];
}

Library *load_library_file(const char *name)
{
    std::string resolved;
    if (!resolve_path(name, resolved))
        return nullptr;
    std::string error;
    Segment *segment = load_library_segment(resolved, error);
    if (!segment) {
        exec()->DebugPrintF("%s\n", error.c_str());
        return nullptr;
    }
    auto *resident = static_cast<const Resident *>(segment_symbol(segment, "zb_resident"));
    // A valid tag points at itself, which tells a real resident structure from data that merely
    // starts with the match word.
    if (!resident || resident->rt_MatchWord != RTC_MATCHWORD || resident->rt_MatchTag != resident) {
        unload_segment(segment);
        return nullptr;
    }
    // InitResident frees what it allocated when it fails but leaves the segment alone, so the
    // segment is unloaded here.
    Library *library = exec()->InitResident(resident, segment);
    if (!library) {
        unload_segment(segment);
        return nullptr;
    }
    exec()->AddLibrary(library);
    return library;
}

void unload_if(void *seg_list)
{
    if (seg_list)
        unload_segment(static_cast<Segment *>(seg_list));
}

// exec functions.

Library *InitResident(const Resident *resident, void *seg_list)
{
    std::lock_guard guard(g_lock);
    auto *creation = static_cast<const TagItem *>(resident->rt_Init);
    const TagItem *size = find_tag(creation, CLT_DataSize);
    const TagItem *init = find_tag(creation, CLT_InitFunc);
    const TagItem *interfaces = find_tag(creation, CLT_Interfaces);
    // The data size covers the whole base, the Library header included, so anything smaller could
    // not hold the header.
    if (!size || size->ti_Data < sizeof(Library))
        return nullptr;
    auto *base = static_cast<Library *>(alloc_vec(static_cast<uint32_t>(size->ti_Data), MEMF_CLEAR));
    if (!base)
        return nullptr;
    LibraryRecord record;
    record.segment = static_cast<Segment *>(seg_list);
    bool complete = true;
    if (interfaces) {
        // The tag holds an array of tag lists ended by a null pointer, one list for each
        // interface.
        for (auto *lists = reinterpret_cast<const TagItem *const *>(interfaces->ti_Data); *lists; ++lists) {
            Interface *iface = make_interface(base, *lists);
            if (!iface) {
                complete = false;
                break;
            }
            // Recorded as soon as it is built, so if the third interface fails, free_library still
            // releases the first two.
            record.interfaces.push_back(iface);
            if (strcmp(iface->Data.Link.ln_Name, "__library") == 0)
                record.manager = reinterpret_cast<LibraryManagerInterface *>(iface);
        }
    }
    Library *result = nullptr;
    // The init function runs after all interfaces exist. A library without one leaves result null
    // and is treated as failed.
    if (complete && init)
        result = reinterpret_cast<LibInitFunc>(init->ti_Data)(base, seg_list, exec());
    if (!result) {
        free_library(base, record);
        return nullptr;
    }
    (*g_records)[result] = std::move(record);
    return result;
}

void AddLibrary(Library *library)
{
    std::lock_guard guard(g_lock);
    Node *node = &library->lib_Node;
    // The old last node is reached through g_tail.ln_Pred, so that link is overwritten last. With
    // A at the end, the new node N gives A, N, tail.
    node->ln_Pred = g_tail.ln_Pred;
    node->ln_Succ = &g_tail;
    g_tail.ln_Pred->ln_Succ = node;
    g_tail.ln_Pred = node;
}

void Remove(Node *node)
{
    std::lock_guard guard(g_lock);
    // Null links mean the node is in no list. They are cleared below, so removing a node twice
    // does nothing the second time.
    if (!node->ln_Pred || !node->ln_Succ)
        return;
    node->ln_Pred->ln_Succ = node->ln_Succ;
    node->ln_Succ->ln_Pred = node->ln_Pred;
    node->ln_Succ = node->ln_Pred = nullptr;
}

// Does not unlink the library, so the caller must Remove it first or the list would keep a freed
// node.
void DeleteLibrary(Library *library)
{
    std::lock_guard guard(g_lock);
    auto found = g_records->find(library);
    if (found == g_records->end() || found->second.builtin)
        return;
    free_library(library, found->second);
    g_records->erase(found);
}

Library *OpenLibrary(const char *name, uint32_t version)
{
    if (!name)
        return nullptr;
    std::lock_guard guard(g_lock);
    // The list is searched by file name alone, so "plugins/x.library" finds an x.library that was
    // loaded from any folder.
    const char *file_name = dos_interface()->FilePart(name);
    if (g_missing->count(file_name))
        return nullptr;
    Library *library = find_in_list(file_name);
    // Only a name with a folder in it is looked for on disk; a plain name must already be in the
    // list.
    if (!library && strcmp(file_name, name) != 0)
        library = load_library_file(name);
    if (!library)
        return nullptr;
    LibraryRecord &record = (*g_records)[library];
    if (record.builtin) {
        // Refused before the count changes: asking for version 54 of newlib.library, which is 53,
        // returns null and leaves lib_OpenCnt as it was.
        if (library->lib_Version < version)
            return nullptr;
        ++library->lib_OpenCnt;
        return library;
    }
    return record.manager ? record.manager->Open(record.manager, version) : nullptr;
}

void CloseLibrary(Library *library)
{
    if (!library)
        return;
    std::lock_guard guard(g_lock);
    auto found = g_records->find(library);
    if (found == g_records->end())
        return;
    if (found->second.builtin) {
        --library->lib_OpenCnt;
        return;
    }
    // Copied out first, because Close may delete the library and erase the record that found
    // points to. The segment is unloaded only once Close has returned.
    LibraryManagerInterface *manager = found->second.manager;
    unload_if(manager ? manager->Close(manager) : nullptr);
}

void *RemLibrary(Library *library)
{
    std::lock_guard guard(g_lock);
    auto found = g_records->find(library);
    if (found == g_records->end() || found->second.builtin || !found->second.manager)
        return nullptr;
    LibraryManagerInterface *manager = found->second.manager;
    void *seg_list = manager->Expunge(manager);
    unload_if(seg_list);
    return seg_list;
}

Interface *GetInterface(Library *library, const char *name, uint32_t version, const TagItem *)
{
    if (!library || !name)
        return nullptr;
    std::lock_guard guard(g_lock);
    auto found = g_records->find(library);
    if (found == g_records->end())
        return nullptr;
    if (BuiltinLibrary *builtin = builtin_of(library)) {
        // A builtin offers just "main" at version 1, so a request for version 0 or 1 succeeds and
        // 2 fails.
        if (strcmp(name, "main") != 0 || version > 1)
            return nullptr;
        Interface *iface = builtin->main();
        ++iface->Data.RefCount;
        return iface;
    }
    for (Interface *iface : found->second.interfaces) {
        // The first interface with this name and a high enough version wins, in the order of the
        // library's interface list.
        if (strcmp(iface->Data.Link.ln_Name, name) == 0 && iface->Data.Version >= version) {
            if (CountFunction obtain = slot(iface, 0))
                obtain(iface);
            return iface;
        }
    }
    return nullptr;
}

void DropInterface(Interface *iface)
{
    if (!iface)
        return;
    std::lock_guard guard(g_lock);
    // LibBase decides the path: a builtin's interface has a plain count, while one from a vector
    // table counts through its own Release.
    if (builtin_of(iface->Data.LibBase)) {
        --iface->Data.RefCount;
        return;
    }
    if (CountFunction release = slot(iface, 1))
        release(iface);
}

}  // namespace

bool library_missing(const char *name)
{
    std::lock_guard guard(g_lock);
    return g_missing->count(name) != 0;
}

void install_libraries(ExecIFace &exec)
{
    init_list();
    for (BuiltinLibrary &builtin : g_builtins) {
        builtin.library.lib_Node.ln_Type = NT_LIBRARY;
        builtin.library.lib_Node.ln_Name = builtin.name;
        builtin.library.lib_Version = builtin.version;
        // DropInterface recognises a builtin's interface by this base, so it must be set before
        // any interface is handed out. It also requires main to return the same object on every
        // call.
        builtin.main()->Data.LibBase = &builtin.library;
        builtin.main()->Data.Version = 1;
        (*g_records)[&builtin.library].builtin = true;
        AddLibrary(&builtin.library);
    }
    exec.OpenLibrary = OpenLibrary;
    exec.CloseLibrary = CloseLibrary;
    exec.GetInterface = GetInterface;
    exec.DropInterface = DropInterface;
    exec.Remove = Remove;
    exec.DeleteLibrary = DeleteLibrary;
    exec.InitResident = InitResident;
    exec.AddLibrary = AddLibrary;
    exec.RemLibrary = RemLibrary;
}

namespace testing {

void set_library_missing(const std::string &name, bool missing)
{
    std::lock_guard guard(g_lock);
    if (missing)
        g_missing->insert(name);
    else
        g_missing->erase(name);
}

// Tests presence in the list, so the platform's own libraries count as loaded too.
bool library_loaded(const std::string &name)
{
    std::lock_guard guard(g_lock);
    return find_in_list(name.c_str()) != nullptr;
}

void clear_missing_libraries()
{
    std::lock_guard guard(g_lock);
    g_missing->clear();
}

}  // namespace testing
}  // namespace zb::platform
