// Hooks for tests: make allocations, libraries and file operations fail, see
// what is still allocated and what went to the debug output.
#ifndef PLATFORM_TESTING_H
#define PLATFORM_TESTING_H

#include <cstddef>
#include <string>

namespace zb::platform::testing {

// The nth allocation from now (1 = the next one) fails; 0 disarms.
void fail_allocation(size_t nth);
// Allocations made through AllocVec, pools and system objects that are not
// freed yet.
size_t outstanding_allocations();

// A missing library cannot be opened.
void set_library_missing(const std::string &name, bool missing);
// Whether a library of that name is in the system's library list.
bool library_loaded(const std::string &name);
// Restores every library and disarms every failure.
void reset();

enum class FileOp { Open, Read, Seek, Size };
// The nth operation of that kind from now fails; 0 disarms.
void fail_file_operation(FileOp op, size_t nth);

// Processes started and not yet ended, and loaded module copies (LoadSeg)
// not yet unloaded.
size_t live_processes();
size_t module_copies();

// Starts collecting DebugPrintF output instead of showing or dropping it;
// take_debug_output returns and clears what was collected.
void capture_debug_output(bool capture);
std::string take_debug_output();

// Memory allocated without MEMF_CLEAR is filled with this byte.
constexpr unsigned char kJunkByte = 0xA5;

}  // namespace zb::platform::testing

#endif
