// Library and module files loaded into the process. A module is loaded from
// a private copy of its file, because the loader maps one file only once and
// every stream needs a module with globals of its own.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "internal.h"

namespace zb::platform {
namespace {

std::atomic<size_t> g_module_copies{0};
std::atomic<unsigned> g_copy_counter{0};

void *open_file(const std::string &path, std::string &error)
{
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *reason = dlerror();
        error = reason ? reason : "cannot load " + path;
    }
    return handle;
}

std::string copy_name(const std::string &path)
{
    namespace fs = std::filesystem;
    std::error_code ignored;
    return (fs::temp_directory_path(ignored) /
            ("zbmod-" + std::to_string(getpid()) + "-" + std::to_string(g_copy_counter++) + "-" +
             fs::path(path).filename().string()))
        .string();
}

}  // namespace

struct Segment {
    void *handle;
    std::string copy;  // the private copy of a module file, or empty
};

Segment *load_library_segment(const std::string &path, std::string &error)
{
    void *handle = open_file(path, error);
    return handle ? new Segment{handle, {}} : nullptr;
}

Segment *load_module_copy(const std::string &path, std::string &error)
{
    std::string copy = copy_name(path);
    std::error_code failed;
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing, failed);
    if (failed) {
        error = "cannot copy " + path + ": " + failed.message();
        return nullptr;
    }
    void *handle = open_file(copy, error);
    if (!handle) {
        unlink(copy.c_str());
        return nullptr;
    }
    ++g_module_copies;
    return new Segment{handle, copy};
}

void *segment_symbol(Segment *segment, const char *name) { return dlsym(segment->handle, name); }

void unload_segment(Segment *segment)
{
    if (!segment)
        return;
    dlclose(segment->handle);
    if (!segment->copy.empty()) {
        unlink(segment->copy.c_str());
        --g_module_copies;
    }
    delete segment;
}

namespace testing {

size_t module_copies() { return g_module_copies; }

}  // namespace testing
}  // namespace zb::platform
