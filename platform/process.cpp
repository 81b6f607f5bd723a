// Processes: a thread with its own task, its own message port and its own
// current directory, running a loaded module's entry as its whole life.
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "internal.h"
#include "platform/platform.h"

namespace zb::platform {
namespace {

std::atomic<size_t> g_live_processes{0};

struct ProcessStart {
    Task *task;
    Segment *segment;
    bool free_seglist;
    DeathMessage *death;
    DosLock *start_dir;  // the creator's current directory, the process's own lock
};

void *run_process(void *argument)
{
    ProcessStart start = *static_cast<ProcessStart *>(argument);
    delete static_cast<ProcessStart *>(argument);
    adopt_task(start.task);

    auto entry = reinterpret_cast<ModuleEntry>(segment_symbol(start.segment, ZB_MODULE_ENTRY));
    auto return_code = static_cast<int32_t>(entry("", 0, exec()));
    int32_t result2 = dos_interface()->IoErr();

    // The end, in the order the parent relies on: the module copy is gone
    // and the task takes no more signals or messages before the death
    // message goes. The task and its port stay until the creator has taken
    // that message, so that its pointer to the process stays good until it
    // knows the process has gone.
    if (start.free_seglist)
        unload_segment(start.segment);
    delete start.start_dir;
    adopt_task(nullptr);
    close_port(start.task->process_port);
    retire_task(start.task);
    --g_live_processes;
    if (start.death)
        send_death_message(start.death, return_code, result2, start.task);
    else
        release_process(start.task);
    return nullptr;
}

uintptr_t tag_value(const std::vector<TagItem> &tags, uint32_t id, uintptr_t fallback)
{
    const TagItem *tag = find_tag(tags.data(), id);
    return tag ? tag->ti_Data : fallback;
}

Task *CreateNewProcTags(uint32_t first_tag, ...)
{
    va_list pairs;
    va_start(pairs, first_tag);
    std::vector<TagItem> tags = read_tags(first_tag, pairs);
    va_end(pairs);

    // A failure leaves its reason in IoErr(): a module without an entry, no
    // memory for the process, or a stack size that no thread takes; a
    // success clears it.
    auto *segment = reinterpret_cast<Segment *>(tag_value(tags, NP_Seglist, 0));
    if (!segment || !segment_symbol(segment, ZB_MODULE_ENTRY)) {
        set_io_error(ERROR_OBJECT_NOT_FOUND);
        return nullptr;
    }
    set_io_error(ERROR_NO_FREE_STORE);
    if (!allocation_allowed())
        return nullptr;
    set_io_error(0);
    auto *name = reinterpret_cast<const char *>(tag_value(tags, NP_Name, 0));
    Task *task = make_task(name ? name : "process");
    task->tc_Node.ln_Type = NT_PROCESS;
    // A process starts in its creator's current directory, with a lock of its own.
    DosLock *creator_dir = current_task()->current_dir;
    task->current_dir = creator_dir ? new DosLock{creator_dir->path} : nullptr;
    task->process_port = make_port(task, SIGB_DOS);
    if (!task->process_port) {
        delete task->current_dir;
        end_task(task);
        note_memory_shortage();
        set_io_error(ERROR_NO_FREE_STORE);
        return nullptr;
    }

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (uintptr_t stack = tag_value(tags, NP_StackSize, 0)) {
        auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
        stack = std::max<uintptr_t>(stack, PTHREAD_STACK_MIN);
        pthread_attr_setstacksize(&attributes, (stack + page - 1) / page * page);
    }
    auto *start = new ProcessStart{task, segment, tag_value(tags, NP_FreeSeglist, 0) != 0,
                                   reinterpret_cast<DeathMessage *>(tag_value(tags, NP_NotifyOnDeathMessage, 0)),
                                   task->current_dir};
    ++g_live_processes;
    pthread_t thread;
    int failed = pthread_create(&thread, &attributes, run_process, start);
    pthread_attr_destroy(&attributes);
    if (failed) {
        // EAGAIN is the system short of what a thread needs, its stack's
        // memory included; the one other answer, EINVAL, refuses the stack
        // size.
        if (failed == EAGAIN)
            note_memory_shortage();
        set_io_error(failed == EAGAIN ? ERROR_NO_FREE_STORE : ERROR_BAD_NUMBER);
        --g_live_processes;
        delete start;
        free_port(task->process_port);
        delete task->current_dir;
        end_task(task);
        return nullptr;
    }
    return task;
}

MsgPort *ProcessPort(Task *process) { return process ? process->process_port : nullptr; }

}  // namespace

void release_process(Task *ended)
{
    free_port(ended->process_port);
    end_task(ended);
}

size_t running_processes() { return g_live_processes; }

void install_processes(DOSIFace &dos)
{
    dos.CreateNewProcTags = CreateNewProcTags;
    dos.ProcessPort = ProcessPort;
}

namespace testing {

size_t live_processes() { return running_processes(); }

}  // namespace testing
}  // namespace zb::platform
