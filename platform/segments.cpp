// Library and module files loaded into the process. A module is loaded from
// a private copy of its file, because the loader maps one file only once and
// every stream needs a module with globals of its own. The copy is an
// anonymous memory file: nobody else can reach it, and it goes with the
// process however that ends.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "internal.h"
#include "platform/elf_image.h"

namespace zb::platform {
namespace {

std::atomic<size_t> g_module_copies{0};

// Held around every call into the system's loader: loads, unloads, symbol
// look-ups, the probe for a name in use, and the system libraries that
// plug-ins load. The loader orders them with a lock of its own, which
// ThreadSanitizer does not see: a module copy may be mapped where one that
// another thread unloaded was, and the loader's own tables are rebuilt by
// each load; without this lock the new copy's globals would look like the
// old one's, and the tables would be written by two threads unordered.
std::mutex g_loader_lock;

// Never blocks: a FIFO or a device is refused by the image check instead,
// before anything is read from it.
int open_for_reading(const std::string &path, std::string &error)
{
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        error = path + ": " + strerror(errno);
    return fd;
}

// Loads `name`, whose bytes are the file `path` (for the messages). Under
// the loader lock.
void *open_image(const std::string &name, const std::string &path, std::string &error)
{
    void *handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *reason = dlerror();
        error = path + ": " + (reason ? reason : "cannot be loaded");
    }
    return handle;
}

// Copies the first `bytes` of `from`, or what there is of them: the check
// of the copy finds a file that shrank meanwhile.
bool copy_first(int from, int to, uint64_t bytes)
{
    while (bytes > 0) {
        ssize_t sent = sendfile(to, from, nullptr, static_cast<size_t>(std::min<uint64_t>(bytes, 1u << 20)));
        if (sent == 0)
            return true;
        if (sent < 0) {
            if (errno != EINTR)
                return false;
            continue;
        }
        bytes -= static_cast<uint64_t>(sent);
    }
    return true;
}

// The loader knows a loaded file by its name, and a module that stays
// loaded after its unload (it may ask for that) keeps its name: the copy
// moves to a descriptor whose name no loaded object has. False when no
// descriptor is left; `copy` is open either way. Under the loader lock, so
// that no other thread loads a file of that name meanwhile.
bool take_unused_name(int &copy, std::string &name)
{
    for (;;) {
        name = "/proc/self/fd/" + std::to_string(copy);
        void *loaded = dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        if (!loaded)
            return true;
        dlclose(loaded);
        int moved = fcntl(copy, F_DUPFD_CLOEXEC, copy + 1);
        if (moved < 0)
            return false;
        close(copy);
        copy = moved;
    }
}

}  // namespace

struct Segment {
    void *handle;
    // The module copy's memory file, or -1. Held while the copy is loaded:
    // the loader knows a file by its name, /proc/self/fd/N, and no other
    // copy may get that name meanwhile.
    int copy_fd;
};

Segment *load_library_segment(const std::string &path, std::string &error)
{
    int fd = open_for_reading(path, error);
    if (fd < 0)
        return nullptr;
    const char *fault = elf_image_fault(fd);
    close(fd);
    if (fault) {
        error = path + ": " + fault;
        return nullptr;
    }
    void *handle;
    {
        std::lock_guard guard(g_loader_lock);
        handle = open_image(path, path, error);
    }
    return handle ? new Segment{handle, -1} : nullptr;
}

Segment *load_module_copy(const std::string &path, std::string &error)
{
    int file = open_for_reading(path, error);
    if (file < 0)
        return nullptr;
    // A device would copy without end (/dev/zero), and a cut file need not be
    // copied to be refused. Only the image is copied: a module file padded
    // far beyond it (a hole of gigabytes) would cost that much memory for
    // every stream.
    uint64_t extent = 0;
    if (const char *fault = elf_image_fault(file, &extent)) {
        error = path + ": " + fault;
        close(file);
        return nullptr;
    }
    std::string copy_name = std::filesystem::path(path).filename().string();
    int copy = memfd_create(copy_name.c_str(), MFD_CLOEXEC);
    bool copied = copy >= 0 && copy_first(file, copy, extent);
    int reason = errno;
    close(file);
    if (!copied) {
        error = path + ": cannot copy: " + strerror(reason);
        if (copy >= 0)
            close(copy);
        return nullptr;
    }
    // The copy is checked again: it is what gets loaded, and the file may
    // have changed meanwhile.
    const char *fault = elf_image_fault(copy);
    std::string name;
    void *handle = nullptr;
    if (fault) {
        error = path + ": " + fault;
    } else {
        std::lock_guard guard(g_loader_lock);
        if (!take_unused_name(copy, name))
            error = path + ": cannot copy: " + strerror(errno);
        else
            handle = open_image(name, path, error);
    }
    if (!handle) {
        close(copy);
        return nullptr;
    }
    ++g_module_copies;
    return new Segment{handle, copy};
}

void *segment_symbol(Segment *segment, const char *name) { return system_library_symbol(segment->handle, name); }

void unload_segment(Segment *segment)
{
    if (!segment)
        return;
    {
        std::lock_guard guard(g_loader_lock);
        dlclose(segment->handle);
    }
    if (segment->copy_fd >= 0) {
        close(segment->copy_fd);
        --g_module_copies;
    }
    delete segment;
}

void *load_system_library(const char *file_name, std::string &error)
{
    std::lock_guard guard(g_loader_lock);
    void *handle = dlopen(file_name, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        const char *reason = dlerror();
        error = reason ? reason : std::string(file_name) + ": cannot be loaded";
    }
    return handle;
}

void *system_library_symbol(void *library, const char *name)
{
    std::lock_guard guard(g_loader_lock);
    return dlsym(library, name);
}

namespace testing {

size_t module_copies() { return g_module_copies; }

}  // namespace testing
}  // namespace zb::platform
