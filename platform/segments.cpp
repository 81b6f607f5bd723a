// Library and module files loaded into the process.
#include <dlfcn.h>

#include "internal.h"

namespace zb::platform {

struct Segment {
    void *handle;
};

Segment *load_library_segment(const std::string &path, std::string &error)
{
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *reason = dlerror();
        error = reason ? reason : "cannot load " + path;
        return nullptr;
    }
    return new Segment{handle};
}

void *segment_symbol(Segment *segment, const char *name) { return dlsym(segment->handle, name); }

void unload_segment(Segment *segment)
{
    if (!segment)
        return;
    dlclose(segment->handle);
    delete segment;
}

}  // namespace zb::platform
