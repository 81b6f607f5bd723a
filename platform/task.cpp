// Tasks and their signals. A thread that the platform did not start (the
// player's) gets its own task the first time it asks for one; the task ends
// with the thread. Processes get theirs from make_task.
//
// One lock guards every task's signal words and the set of live tasks, so a
// signal to a task that has ended finds it gone and does nothing, and a
// signal orders memory between the two threads.
#include <chrono>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "internal.h"
#include "never_destroyed.h"

namespace zb::platform {
namespace {

std::mutex g_signal_lock;
// Never destroyed: a module left running may signal while the process exits.
NeverDestroyed<std::unordered_set<Task *>> g_live_tasks;

void forget(Task *task)
{
    std::lock_guard guard(g_signal_lock);
    g_live_tasks->erase(task);
}

thread_local Task *t_task = nullptr;
thread_local bool t_ending = false;

// The thread has no task from here on: what runs later in its end (the
// destructors of statics, at the main thread's exit) finds none.
struct ForeignTaskEnd {
    void operator()(Task *task) const
    {
        forget(task);
        if (t_task == task)
            t_task = nullptr;
        t_ending = true;
        delete task;
    }
};

thread_local std::unique_ptr<Task, ForeignTaskEnd> t_foreign_task;

Task *new_task(const std::string &name)
{
    auto *task = new Task;
    task->name = name;
    task->tc_Node.ln_Type = NT_TASK;
    task->tc_Node.ln_Name = task->name.c_str();
    std::lock_guard guard(g_signal_lock);
    g_live_tasks->insert(task);
    return task;
}

Task *FindTask(const char *name)
{
    if (name)
        return nullptr;
    return current_task();
}

int8_t AllocSignal(int8_t signal_number) { return alloc_signal(current_task(), signal_number); }
void FreeSignal(int8_t signal_number) { free_signal(current_task(), signal_number); }
void Signal(Task *task, uint32_t signals) { signal_task(task, signals); }
uint32_t Wait(uint32_t signal_set) { return wait_signals(signal_set); }

uint32_t WaitTimeout(uint32_t signal_set, uint32_t milliseconds)
{
    if (!signal_set)
        return 0;
    Task *task = current_task();
    std::unique_lock lock(g_signal_lock);
    task->arrived.wait_for(lock, std::chrono::milliseconds(milliseconds),
                           [&] { return (task->signals_received & signal_set) != 0; });
    uint32_t got = task->signals_received & signal_set;
    task->signals_received &= ~got;
    return got;
}

uint32_t SetSignal(uint32_t new_signals, uint32_t signal_set)
{
    Task *task = current_task();
    std::lock_guard guard(g_signal_lock);
    uint32_t old = task->signals_received;
    task->signals_received = (old & ~signal_set) | (new_signals & signal_set);
    return old;
}

}  // namespace

Task *current_task()
{
    if (!t_task) {
        t_foreign_task.reset(new_task("player"));
        t_task = t_foreign_task.get();
    }
    return t_task;
}

Task *own_task() { return t_task; }

Task *task_unless_ending() { return t_ending ? t_task : current_task(); }

Task *make_task(const std::string &name)
{
    Task *task = new_task(name);
    // A process serves the stream whose open started it: its debug lines go
    // where its creator's go.
    task->debug_sink = current_task()->debug_sink;
    return task;
}

void adopt_task(Task *task) { t_task = task; }

void retire_task(Task *task) { forget(task); }

void end_task(Task *task)
{
    forget(task);
    delete task;
}

int8_t alloc_signal(Task *task, int8_t signal_number)
{
    std::lock_guard guard(g_signal_lock);
    if (signal_number >= 32)
        return -1;
    if (signal_number < 0) {
        for (signal_number = 31; signal_number >= 0; --signal_number)
            if (!(task->signals_allocated & (1u << signal_number)))
                break;
        if (signal_number < 0)
            return -1;
    } else if (task->signals_allocated & (1u << signal_number)) {
        return -1;
    }
    uint32_t bit = 1u << signal_number;
    task->signals_allocated |= bit;
    task->signals_received &= ~bit;
    return signal_number;
}

void free_signal(Task *task, int8_t signal_number)
{
    if (signal_number < 16 || signal_number >= 32)
        return;  // -1 (nothing allocated) and the system's bits
    std::lock_guard guard(g_signal_lock);
    if (g_live_tasks->count(task))
        task->signals_allocated &= ~(1u << signal_number);
}

void signal_task(Task *task, uint32_t signals)
{
    std::lock_guard guard(g_signal_lock);
    if (!task || !g_live_tasks->count(task))
        return;
    task->signals_received |= signals;
    task->arrived.notify_all();
}

uint32_t wait_signals(uint32_t signal_set)
{
    if (!signal_set)
        return 0;
    Task *task = current_task();
    std::unique_lock lock(g_signal_lock);
    task->arrived.wait(lock, [&] { return (task->signals_received & signal_set) != 0; });
    uint32_t got = task->signals_received & signal_set;
    task->signals_received &= ~got;
    return got;
}

void install_tasks(ExecIFace &exec)
{
    exec.FindTask = FindTask;
    exec.AllocSignal = AllocSignal;
    exec.FreeSignal = FreeSignal;
    exec.Signal = Signal;
    exec.Wait = Wait;
    exec.WaitTimeout = WaitTimeout;
    exec.SetSignal = SetSignal;
}

}  // namespace zb::platform
