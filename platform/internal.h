// Shared between the parts of the platform stand-in; not seen by plug-ins.
#ifndef PLATFORM_INTERNAL_H
#define PLATFORM_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/dos.h"
#include "platform/exec.h"
#include "platform/testing.h"
#include "platform/utility.h"

struct DosLock {
    std::string path;  // absolute, as found on disk
};

// A task: the player's threads and every process the platform starts.
struct Task {
    Node tc_Node;
    std::string name;
    DosLock *current_dir = nullptr;  // NULL: the process's start folder
};

namespace zb::platform {

// Memory (memory.cpp).
void *alloc_vec(uint32_t size, uint32_t flags);
void free_vec(void *memory);
void install_memory(ExecIFace &exec);
// Counts one allocation against the armed failure; false means fail it.
bool allocation_allowed();

// Libraries (libraries.cpp).
void install_libraries(ExecIFace &exec);
bool library_missing(const char *name);
namespace testing { void clear_missing_libraries(); void clear_file_failures(); }

// Segments (segments.cpp): a loaded library or module file.
struct Segment;
Segment *load_library_segment(const std::string &path, std::string &error);
void *segment_symbol(Segment *segment, const char *name);
void unload_segment(Segment *segment);

// Tasks (task.cpp).
Task *current_task();
void install_tasks(ExecIFace &exec);

// Files (dos.cpp).
bool file_operation_allowed(testing::FileOp op);
// Resolves a platform path to an existing object on disk.
bool resolve_path(const char *name, std::string &resolved);
DOSIFace *dos_interface();

UtilityIFace *utility_interface();
Interface *newlib_interface();

void install_debug(ExecIFace &exec);

}  // namespace zb::platform

#endif
