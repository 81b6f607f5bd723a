// Tasks. A thread that the platform did not start (the player's) gets its
// own task the first time it asks for one; the task ends with the thread.
#include <memory>

#include "internal.h"

namespace zb::platform {
namespace {

thread_local std::unique_ptr<Task> t_task;

Task *FindTask(const char *name)
{
    if (name)
        return nullptr;
    return current_task();
}

}  // namespace

Task *current_task()
{
    if (!t_task) {
        t_task = std::make_unique<Task>();
        t_task->tc_Node.ln_Type = NT_TASK;
        t_task->name = "player";
        t_task->tc_Node.ln_Name = t_task->name.c_str();
    }
    return t_task.get();
}

void install_tasks(ExecIFace &exec) { exec.FindTask = FindTask; }

}  // namespace zb::platform
