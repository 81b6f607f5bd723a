// LoadSeg, UnLoadSeg and RunCommand: engine modules as segment lists; and
// the system's libraries that plug-ins load themselves.
#include <algorithm>
#include <cstring>

#include "headroom/headroom.h"
#include "internal.h"
#include "platform/platform.h"

namespace zb::platform {
namespace {

// Address space that loading a module copy may take: its segments, the
// loader's records and the copy's name, with room to spare.
constexpr size_t kModuleLoadRoom = 8 << 20;

Segment *load_module(const char *name, std::string &error)
{
    std::string resolved;
    if (!resolve_path(name, resolved)) {
        bool short_of_memory = dos_interface()->IoErr() == ERROR_NO_FREE_STORE;
        error = expand_path(name) + (short_of_memory ? ": not enough memory to look for it" : ": no such file");
        return nullptr;
    }
    if (!allocation_allowed()) {
        error = resolved + ": out of memory";
        return nullptr;
    }
    Segment *segment = load_module_copy(resolved, error);
    // The loader names no cause of its own ("failed to map segment",
    // "cannot create shared object descriptor"): a load that failed with
    // less room left than a module copy takes is told as memory.
    if (!segment && !headroom::available(kModuleLoadRoom)) {
        note_memory_shortage();
        std::string said = error.starts_with(resolved + ": ") ? error.substr(resolved.size() + 2) : error;
        error = resolved + ": not enough memory (" + said + ")";
        return nullptr;
    }
    if (segment && !segment_symbol(segment, ZB_MODULE_ENTRY)) {
        unload_segment(segment);
        error = resolved + ": no " ZB_MODULE_ENTRY;
        return nullptr;
    }
    return segment;
}

// Every failure is told on the debug output, with the path on disk.
void *LoadSeg(const char *name)
{
    std::string error;
    Segment *segment = load_module(name, error);
    if (!segment)
        exec()->DebugPrintF("cannot load the engine module %s\n", error.c_str());
    return segment;
}

void UnLoadSeg(void *seg_list) { unload_segment(static_cast<Segment *>(seg_list)); }

intptr_t RunCommand(void *seg_list, uint32_t, const char *arguments, int32_t length)
{
    if (!seg_list)
        return -1;
    auto entry = reinterpret_cast<ModuleEntry>(segment_symbol(static_cast<Segment *>(seg_list), ZB_MODULE_ENTRY));
    return entry(arguments, length, exec());
}

void *LoadSystemLibrary(const char *file_name, char *reason, uint32_t length)
{
    std::string error;
    void *library = file_name ? load_system_library(file_name, error) : nullptr;
    if (!library && reason && length > 0) {
        size_t kept = std::min<size_t>(error.size(), length - 1);
        memcpy(reason, error.data(), kept);
        reason[kept] = '\0';
    }
    return library;
}

void *SystemLibrarySymbol(void *library, const char *name)
{
    return library && name ? system_library_symbol(library, name) : nullptr;
}

}  // namespace

void install_segments(DOSIFace &dos)
{
    dos.LoadSystemLibrary = LoadSystemLibrary;
    dos.SystemLibrarySymbol = SystemLibrarySymbol;
    dos.LoadSeg = LoadSeg;
    dos.UnLoadSeg = UnLoadSeg;
    dos.RunCommand = RunCommand;
}

}  // namespace zb::platform
