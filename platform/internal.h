// Shared between the parts of the platform stand-in; not seen by plug-ins.
#ifndef PLATFORM_INTERNAL_H
#define PLATFORM_INTERNAL_H

#include <condition_variable>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/exec.h"
#include "platform/testing.h"
#include "platform/utility.h"

struct DosLock {
    std::string path;  // absolute, as found on disk
};

namespace zb::platform {
// Where a task's debug lines go while a DebugCapture lasts. The processes
// that the task starts meanwhile write there too, from their own threads;
// once the capture has ended, what they write goes nowhere.
struct DebugSink {
    explicit DebugSink(std::string from) : source(std::move(from)) {}
    const std::string source;  // the plug-in file that writes here, or ""
    std::mutex lock;
    std::string lines;
    bool open = true;
};
}  // namespace zb::platform

// A task: the player's threads and every process the platform starts. Its
// signal words and its condition variable are guarded by the one signal
// lock of task.cpp.
struct Task {
    Node tc_Node;
    std::string name;
    DosLock *current_dir = nullptr;           // NULL: the process's start folder
    uint32_t signals_allocated = 0x0000FFFF;  // the system's bits are taken
    uint32_t signals_received = 0;
    std::condition_variable arrived;
    MsgPort *process_port = nullptr;  // a process's own port
    // Set and read by the task's own thread alone; a process gets its
    // creator's before its thread starts.
    std::shared_ptr<zb::platform::DebugSink> debug_sink;
};

namespace zb::platform {

// Memory (memory.cpp).
void *alloc_vec(uint32_t size, uint32_t flags);
void free_vec(void *memory);
void install_memory(ExecIFace &exec);
// Counts one allocation against the armed failure; false means fail it.
bool allocation_allowed();
// Counts an allocation, a thread or a mapping that the system refused for
// want of memory (memory_shortages() in platform.h).
void note_memory_shortage();

// Libraries (libraries.cpp).
void install_libraries(ExecIFace &exec);
bool library_missing(const char *name);
namespace testing {
void clear_missing_libraries();
void clear_file_failures();
}  // namespace testing

// Tag lists (tags.cpp).
const TagItem *find_tag(const TagItem *tags, uint32_t id);
// Collects `first_tag` and the (uint32_t tag, uintptr_t value) pairs after
// it up to TAG_DONE; the result ends with TAG_DONE.
std::vector<TagItem> read_tags(uint32_t first_tag, va_list pairs);

// Segments (segments.cpp): a loaded library or module file. A module is
// loaded from a private copy of its file, removed again at unload. Every
// call into the system's loader is made there, under its one lock.
struct Segment;
Segment *load_library_segment(const std::string &path, std::string &error);
Segment *load_module_copy(const std::string &path, std::string &error);
void *segment_symbol(Segment *segment, const char *name);
void unload_segment(Segment *segment);
// A library of the system by its file name, loaded never to be unloaded;
// null with the loader's reason in `error`.
void *load_system_library(const char *file_name, std::string &error);
void *system_library_symbol(void *library, const char *name);
void install_segments(DOSIFace &dos);

// Tasks and signals (task.cpp).
Task *current_task();
// The calling thread's task, or NULL when it has none: not yet, or no longer
// as the thread ends.
Task *own_task();
// The calling thread's task, made when it has none yet; NULL once the thread
// is ending (its task gone), when nothing may make it one again.
Task *task_unless_ending();
void install_tasks(ExecIFace &exec);
// A task for a process about to start; it receives signals at once, and its
// debug lines go where the calling task's go.
Task *make_task(const std::string &name);
// Makes `task` the calling thread's own (NULL: none again).
void adopt_task(Task *task);
// Signals to the task do nothing from now on; the task itself stays.
void retire_task(Task *task);
// Retires the task and deletes it.
void end_task(Task *task);
int8_t alloc_signal(Task *task, int8_t signal_number);
void free_signal(Task *task, int8_t signal_number);
void signal_task(Task *task, uint32_t signals);
uint32_t wait_signals(uint32_t signal_set);

// Ports (ports.cpp).
MsgPort *make_port(Task *task, int signal_bit);  // signal_bit -1: allocate one
void free_port(MsgPort *port);
// The port of a process that has ended: what is queued is dropped, and
// messages put to it later are not queued (they stay the sender's).
void close_port(MsgPort *port);
// Queues `message` on `port`, marked with `node_type` (NT_MESSAGE put,
// NT_REPLYMSG replied), and signals the port's task.
void put_msg(MsgPort *port, Message *message, uint8_t node_type);
// A process's end notice: its codes and NT_MESSAGE, sent to the message's
// reply port (none: nowhere). The ended process (`ended`, its retired task
// with its closed port) is released when the notice is taken or the message
// freed, so that its creator's pointer stays good until it knows.
void send_death_message(DeathMessage *death, int32_t return_code, int32_t result2, Task *ended);
void install_ports(ExecIFace &exec);

// Processes (process.cpp).
void install_processes(DOSIFace &dos);
// Frees what is left of an ended process: its task and its port.
void release_process(Task *ended);

// Files (dos.cpp).
bool file_operation_allowed(testing::FileOp op);
// The process's current folder, absolute ("." when it cannot be named).
std::string process_folder();
// The length of the volume that `name` begins with ("PROGDIR:" in
// "PROGDIR:Plugins"), 0 when none. The one rule of names: a volume is read
// only in a name that begins with neither "/" nor "./", and only before its
// first '/'; every other ':' is a character of a Linux name.
size_t volume_length(const char *name);
// Resolves a platform path to an existing object on disk.
bool resolve_path(const char *name, std::string &resolved);
// Where a platform path leads on disk, for messages: the components that
// exist as found there, the others as spelled. A path that names no file
// (another volume) as given.
std::string expand_path(const char *name);
DOSIFace *dos_interface();
// Sets what IoErr() answers in the calling task, as a failing call does.
void set_io_error(int32_t error);

UtilityIFace *utility_interface();
Interface *newlib_interface();
Interface *datatypes_interface();
Interface *faad_interface();
Interface *asyncio_interface();

void install_debug(ExecIFace &exec);

}  // namespace zb::platform

#endif
