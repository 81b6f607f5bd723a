// newlib.library: the C library for the plug-ins and modules that take it
// from the platform.
#include "platform/newlib.h"

#include <cstdlib>

#include "internal.h"

namespace zb::platform {
namespace {

NewlibIFace g_newlib = [] {
    NewlibIFace newlib{};
    newlib.malloc = malloc;
    newlib.calloc = calloc;
    newlib.realloc = realloc;
    newlib.free = free;
    return newlib;
}();

}  // namespace

Interface *newlib_interface() { return reinterpret_cast<Interface *>(&g_newlib); }

}  // namespace zb::platform
