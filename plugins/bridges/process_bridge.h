// The process-style protocol, bridge side: one message per stream that
// serves as the start message, as the control block of every request and
// answer, and as the module process's end notice. The three bridges differ
// only in their message record and in what they put into it. The message is
// the stream's record, made here and released by the bridge's release.
#ifndef PLUGINS_BRIDGES_PROCESS_BRIDGE_H
#define PLUGINS_BRIDGES_PROCESS_BRIDGE_H

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>

#include "bridge_common.h"
#include "engines/protocol.h"
#include "frame/library.h"
#include "frame/plugin.h"

namespace zb::bridges {

struct ProcessModule {
    const char *library_name;  // the message's name
    const char *file;          // "PROGDIR:Plugins/data/ZBPSF.bin"
    const char *process_name;
    uint32_t stack_size;  // 0: the platform's default
};

// The message, cleared from the return code on, with its reply port, which
// signals the answer bit of the calling task. Kept at plugin_data. False
// when either cannot be had; what exists stays for the close.
template <typename Msg>
bool make_message(const ProcessModule &module, Zumbra *block)
{
    auto *msg = static_cast<Msg *>(IExec->AllocSysObjectTags(ASOT_MESSAGE, ASOMSG_Name,
                                                             reinterpret_cast<uintptr_t>(module.library_name),
                                                             ASOMSG_Size, uintptr_t{sizeof(Msg)}, TAG_DONE));
    block->plugin_data = msg;
    if (!msg)
        return false;
    constexpr size_t kFirst = offsetof(Msg, return_code);
    memset(reinterpret_cast<uint8_t *>(msg) + kFirst, 0, sizeof(Msg) - kFirst);
    msg->reply_port = static_cast<MsgPort *>(
        IExec->AllocSysObjectTags(ASOT_PORT, ASOPORT_Signal, uintptr_t{ENGINE_ANSWER_BIT}, TAG_DONE));
    msg->message.mn_ReplyPort = msg->reply_port;
    return msg->reply_port != nullptr;
}

// Points the reply port, and so the end notice, at the calling task.
template <typename Msg>
Task *wait_here(Msg *msg)
{
    Task *self = IExec->FindTask(nullptr);
    __atomic_store_n(&msg->reply_port->mp_SigTask, self, __ATOMIC_RELEASE);
    return self;
}

// Takes the end notice when it has come: the process is gone.
template <typename Msg>
bool took_end_notice(Msg *msg)
{
    if (!IExec->GetMsg(msg->reply_port))
        return false;
    IExec->SetSignal(0, ENGINE_ANSWER_SIGNAL);
    msg->process = nullptr;
    return true;
}

// The next message at `port`, waiting at most the engine time-out for it;
// NULL when none came. The port signals the answer bit.
inline Message *wait_for_message(MsgPort *port)
{
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::milliseconds(engine_timeout_ms());
    for (;;) {
        if (Message *message = IExec->GetMsg(port))
            return message;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return nullptr;
        IExec->WaitTimeout(ENGINE_ANSWER_SIGNAL, static_cast<uint32_t>(left) + 1);
    }
}

// A module that did not reply to its start, named by its path on disk.
inline void say_not_started(const char *file)
{
    char path[1024];
    DosLock *lock = IDOS->Lock(file, SHARED_LOCK);
    bool named = lock && IDOS->NameFromLock(lock, path, sizeof path);
    if (lock)
        IDOS->UnLock(lock);
    IExec->DebugPrintF("the engine module %s did not start in time\n", named ? path : file);
}

// Loads the module, starts its process and hands it the start message.
// True when the module replied; false when it could not be started or the
// message came back as its end notice (then `process` is NULL again).
template <typename Msg>
bool start_module(const ProcessModule &module, Msg *msg)
{
    void *seg_list = IDOS->LoadSeg(module.file);
    if (!seg_list)
        return false;
    Task *process = IDOS->CreateNewProcTags(
        NP_Name, reinterpret_cast<uintptr_t>(module.process_name), NP_Input, uintptr_t{0}, NP_Output, uintptr_t{0},
        NP_Error, uintptr_t{0}, NP_Seglist, reinterpret_cast<uintptr_t>(seg_list), NP_FreeSeglist, uintptr_t{1},
        module.stack_size ? uint32_t{NP_StackSize} : uint32_t{TAG_IGNORE}, uintptr_t{module.stack_size}, NP_Priority,
        uintptr_t{1}, NP_NotifyOnDeathMessage, reinterpret_cast<uintptr_t>(msg), TAG_DONE);
    if (!process) {
        IDOS->UnLoadSeg(seg_list);
        return false;
    }
    msg->process = process;
    IExec->PutMsg(IDOS->ProcessPort(process), &msg->message);
    // Without a start reply the process keeps the message: the close finds
    // it running and lets it go.
    if (!wait_for_message(msg->reply_port)) {
        say_not_started(module.file);
        return false;
    }
    IExec->SetSignal(0, ENGINE_ANSWER_SIGNAL);
    if (__atomic_load_n(&msg->message.mn_Node.ln_Type, __ATOMIC_ACQUIRE) != NT_REPLYMSG) {
        msg->process = nullptr;  // the end notice: a failed start
        return false;
    }
    return true;
}

// Stops a running module and takes its end notice. False when it did not
// end within the engine time-out: it still holds the message and buffer.
template <typename Msg>
bool stop_module(Msg *msg)
{
    if (!msg->process)
        return true;
    wait_here(msg);
    if (took_end_notice(msg))
        return true;
    IExec->Signal(msg->process, msg->stop_mask);
    if (!wait_for_message(msg->reply_port))
        return false;
    IExec->SetSignal(0, ENGINE_ANSWER_SIGNAL);
    msg->process = nullptr;
    return true;
}

// Lets go of a module that does not stop: what it may still write to (the
// message, its port, the sample buffer) stays allocated, and the stream
// forgets it, so the player goes on.
inline void say_left_running(const char *name)
{
    IExec->DebugPrintF("%s: the engine module does not stop; left running\n", name);
}

inline void abandon_module(Zumbra *block, const char *name)
{
    say_left_running(name);
    block->plugin_data = nullptr;
    zb::clear_stream_pointers(block);
}

// A decode result for a module that stopped answering.
constexpr int64_t kNoAnswer = -1;

// One request and its answer: the bytes the module answered, at most
// `buffer_bytes`. An answer that arrived after an earlier wake-up is handed
// on without a new request. 0 at the end of the piece, and once the process
// has gone; kNoAnswer when the module did not answer within the engine
// time-out (it is stopped then, as the close stops it).
template <typename Msg>
int64_t exchange(Zumbra *block, uint32_t buffer_bytes)
{
    Msg *msg = zb::stream_of<Msg>(block);
    if (!msg || !msg->process)
        return 0;
    uint32_t bytes = msg->pcm_bytes;
    if (bytes == 0) {
        msg->reply_task = wait_here(msg);
        // The answer bit is shared by every stream on this task: what came
        // while nobody waited (another stream's end notice) is no answer.
        // Cleared before the port is looked at, so that an end notice of
        // this stream is either found there or signals again.
        IExec->SetSignal(0, ENGINE_ANSWER_SIGNAL);
        if (took_end_notice(msg))
            return 0;
        IExec->Signal(msg->process, msg->request_mask);
        if (!IExec->WaitTimeout(ENGINE_ANSWER_SIGNAL, engine_timeout_ms())) {
            const char *name = msg->message.mn_Node.ln_Name;
            IExec->DebugPrintF("%s: the engine module did not answer in time\n", name);
            if (!stop_module(msg))
                abandon_module(block, name);
            return kNoAnswer;
        }
        if (took_end_notice(msg))
            return 0;
        bytes = msg->pcm_bytes;
    }
    msg->pcm_bytes = 0;
    return std::min(bytes, buffer_bytes);
}

// The release of every process bridge's message: stops a running module,
// frees what the bridge owns in the message (`free_owned`), then the reply
// port and the message. A module that does not stop keeps all of them.
template <typename Msg, typename FreeOwned>
void release_message(Msg &msg, FreeOwned free_owned)
{
    if (!stop_module(&msg))
        return say_left_running(msg.message.mn_Node.ln_Name);
    free_owned(msg);
    IExec->FreeSysObject(ASOT_PORT, msg.reply_port);
    IExec->FreeSysObject(ASOT_MESSAGE, &msg);
}

// The decode of the bridges whose module answers two 16-bit channels into
// the bridge's own buffer of `buffer_bytes`.
template <typename Msg, uint32_t buffer_bytes>
int32_t decode_stereo(ZBPlugIFace *, Zumbra *block, int16_t *)
{
    int64_t bytes = exchange<Msg>(block, buffer_bytes);
    return bytes == kNoAnswer ? -1 : static_cast<int32_t>(bytes / 4);
}

}  // namespace zb::bridges

#endif
