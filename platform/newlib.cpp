// newlib.library: the C library for the plug-ins and modules that take it
// from the platform.
#include "platform/newlib.h"

#include <cstdlib>

#include "internal.h"

namespace zb::platform {
namespace {

// The C library's own, with each refusal counted as a shortage of memory.
void *counted(void *memory)
{
    if (!memory)
        note_memory_shortage();
    return memory;
}

void *Malloc(size_t size) { return size ? counted(malloc(size)) : malloc(size); }
void *Calloc(size_t count, size_t size) { return count && size ? counted(calloc(count, size)) : calloc(count, size); }
void *Realloc(void *memory, size_t size) { return size ? counted(realloc(memory, size)) : realloc(memory, size); }

NewlibIFace g_newlib = [] {
    NewlibIFace newlib{};
    newlib.malloc = Malloc;
    newlib.calloc = Calloc;
    newlib.realloc = Realloc;
    newlib.free = free;
    return newlib;
}();

}  // namespace

Interface *newlib_interface() { return reinterpret_cast<Interface *>(&g_newlib); }

}  // namespace zb::platform
