// The process-style protocol, bridge side: one message per stream that
// serves as the start message, as the control block of every request and
// answer, and as the module process's end notice. The three bridges differ
// only in their message record and in what they put into it. The message,
// with the bridge's record of its life beside it, is the stream's record,
// made here and released by the bridge's release.
#ifndef PLUGINS_BRIDGES_PROCESS_BRIDGE_H
#define PLUGINS_BRIDGES_PROCESS_BRIDGE_H

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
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

// Whose the message is, and so who may touch it, its reply port and the
// sample buffer. The module's process gives the message back twice at most:
// once as its start reply, once as its end notice; only the end notice says
// that the module has let go of everything.
//
// The rule that makes giving up on a module safe: everything the module may
// read or write lives exactly as long as the message, and the message lives
// until the end notice is taken, or for good once the module is abandoned.
// So the message points only at what the bridge made for it (the reply
// port, the sample buffer, the path copy, the copy of the file image), never
// at the player's memory, which the player frees whenever it likes. The
// module's answers go to `reply_task`, which an abandonment clears.
enum class MessageLife : uint8_t {
    // No process: none started yet, or its end notice taken. Everything is
    // the bridge's to free.
    kEnded,
    // The start message is the module's. What comes back is its start reply
    // (-> running), however late, or its end notice (-> ended); when neither
    // comes within the close's wait, the module is abandoned.
    kStarting,
    // The start reply is taken: requests and answers. What comes back now is
    // the end notice (-> ended); the close signals the stop (-> stopping).
    kRunning,
    // The stop is signalled; the end notice is awaited within the engine
    // time-out (-> ended), or the module is abandoned.
    kStopping,
    // The module did not end within the time-out. Everything it may touch
    // stays allocated for good, and the port signals nobody.
    kAbandoned,
};

// The stream's record: the message that the module sees, its life, and the
// engine time-out, read at the open.
template <typename Msg>
struct ProcessStream {
    Msg msg;
    MessageLife life;
    uint32_t timeout_ms;
};

using Clock = std::chrono::steady_clock;

// When the engine time-out that starts now ends.
template <typename Msg>
Clock::time_point deadline_of(const ProcessStream<Msg> &stream)
{
    return Clock::now() + std::chrono::milliseconds(stream.timeout_ms);
}

// The stream's message, NULL when none is open.
template <typename Msg>
Msg *message_of(const Zumbra *block)
{
    auto *stream = zb::stream_of<ProcessStream<Msg>>(block);
    return stream ? &stream->msg : nullptr;
}

// The message, cleared from the return code on, with its reply port, which
// signals the answer bit of the calling task. Kept at plugin_data. False
// when either cannot be had; what exists stays for the close.
template <typename Msg>
bool make_message(const ProcessModule &module, Zumbra *block)
{
    using Stream = ProcessStream<Msg>;
    auto *stream = static_cast<Stream *>(IExec->AllocSysObjectTags(ASOT_MESSAGE, ASOMSG_Name,
                                                                   reinterpret_cast<uintptr_t>(module.library_name),
                                                                   ASOMSG_Size, uintptr_t{sizeof(Stream)}, TAG_DONE));
    block->plugin_data = stream;
    if (!stream)
        return false;
    constexpr size_t kFirst = offsetof(Stream, msg) + offsetof(Msg, return_code);
    memset(reinterpret_cast<uint8_t *>(stream) + kFirst, 0, sizeof(Stream) - kFirst);
    stream->life = MessageLife::kEnded;
    stream->timeout_ms = engine_timeout_ms();
    Msg &msg = stream->msg;
    msg.reply_port = static_cast<MsgPort *>(
        IExec->AllocSysObjectTags(ASOT_PORT, ASOPORT_Signal, uintptr_t{ENGINE_ANSWER_BIT}, TAG_DONE));
    msg.message.mn_ReplyPort = msg.reply_port;
    return msg.reply_port != nullptr;
}

// Points the reply port, and so the start reply and the end notice, at the
// calling task.
template <typename Msg>
Task *wait_here(Msg &msg)
{
    Task *self = IExec->FindTask(nullptr);
    __atomic_store_n(&msg.reply_port->mp_SigTask, self, __ATOMIC_RELEASE);
    return self;
}

// Takes what the module gave back, if anything, and moves the life on. A
// reply is never the end: it makes a starting stream running and changes
// nothing else. False when nothing had come back.
template <typename Msg>
bool take_returned(ProcessStream<Msg> &stream)
{
    Msg &msg = stream.msg;
    if (!IExec->GetMsg(msg.reply_port))
        return false;
    IExec->SetSignal(0, ENGINE_ANSWER_SIGNAL);
    if (__atomic_load_n(&msg.message.mn_Node.ln_Type, __ATOMIC_ACQUIRE) == NT_REPLYMSG) {
        if (stream.life == MessageLife::kStarting)
            stream.life = MessageLife::kRunning;
    } else {
        stream.life = MessageLife::kEnded;
        msg.process = nullptr;
    }
    return true;
}

// Waits until `deadline` at the latest for the module to give the message
// back and takes it; false when it did not. The port signals the answer bit.
template <typename Msg>
bool await_returned(ProcessStream<Msg> &stream, Clock::time_point deadline)
{
    for (;;) {
        if (take_returned(stream))
            return true;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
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
    IExec->DebugPrintF("the engine module %s did not start in time\n", shown_name(named ? path : file).c_str());
}

// Loads the module, starts its process and hands it the start message.
// True when the module replied (running); false when it could not be
// started, when the message came back as its end notice (ended), or when no
// reply came within the engine time-out (still starting: the close deals
// with it).
template <typename Msg>
bool start_module(const ProcessModule &module, Zumbra *block)
{
    auto &stream = *zb::stream_of<ProcessStream<Msg>>(block);
    Msg &msg = stream.msg;
    void *seg_list = IDOS->LoadSeg(module.file);
    if (!seg_list)
        return false;
    Task *process = IDOS->CreateNewProcTags(
        NP_Name, reinterpret_cast<uintptr_t>(module.process_name), NP_Input, uintptr_t{0}, NP_Output, uintptr_t{0},
        NP_Error, uintptr_t{0}, NP_Seglist, reinterpret_cast<uintptr_t>(seg_list), NP_FreeSeglist, uintptr_t{1},
        module.stack_size ? uint32_t{NP_StackSize} : uint32_t{TAG_IGNORE}, uintptr_t{module.stack_size}, NP_Priority,
        uintptr_t{1}, NP_NotifyOnDeathMessage, reinterpret_cast<uintptr_t>(&msg), TAG_DONE);
    if (!process) {
        if (IDOS->IoErr() == ERROR_NO_FREE_STORE)
            IExec->DebugPrintF("not enough memory to start the engine module %s\n", shown_name(module.file).c_str());
        IDOS->UnLoadSeg(seg_list);
        return false;
    }
    msg.process = process;
    stream.life = MessageLife::kStarting;
    IExec->PutMsg(IDOS->ProcessPort(process), &msg.message);
    if (!await_returned(stream, deadline_of(stream))) {
        say_not_started(module.file);
        return false;
    }
    return stream.life == MessageLife::kRunning;
}

// Lets go of a module that does not end: what it may still touch (the
// message and all it points at) stays allocated, and neither its port nor
// its answers signal anybody, so that a late reply, answer or end notice
// wakes no other stream.
template <typename Msg>
void abandon_module(ProcessStream<Msg> &stream)
{
    stream.life = MessageLife::kAbandoned;
    __atomic_store_n(&stream.msg.reply_port->mp_SigTask, static_cast<Task *>(nullptr), __ATOMIC_RELEASE);
    __atomic_store_n(&stream.msg.reply_task, static_cast<Task *>(nullptr), __ATOMIC_RELEASE);
    IExec->DebugPrintF("%s: the engine module does not stop; left running\n", stream.msg.message.mn_Node.ln_Name);
}

// Ends the module and takes its end notice. A module that has not replied
// to its start yet is waited for, as its reply may be on its way; then the
// stop is signalled. The whole stop takes one engine time-out at most,
// however many messages the module gives back meanwhile. True when the
// stream has ended; false when the module was abandoned (now or before).
template <typename Msg>
bool stop_module(ProcessStream<Msg> &stream)
{
    Msg &msg = stream.msg;
    if (stream.life == MessageLife::kEnded || stream.life == MessageLife::kAbandoned)
        return stream.life == MessageLife::kEnded;
    Clock::time_point deadline = deadline_of(stream);
    wait_here(msg);
    take_returned(stream);
    if (stream.life == MessageLife::kStarting) {
        // A module still loading may listen for the stop already; the mask is
        // its to publish, 0 until it has.
        if (uint32_t stop_mask = __atomic_load_n(&msg.stop_mask, __ATOMIC_RELAXED))
            IExec->Signal(msg.process, stop_mask);
        if (!await_returned(stream, deadline)) {
            abandon_module(stream);
            return false;
        }
    }
    if (stream.life == MessageLife::kRunning) {
        stream.life = MessageLife::kStopping;
        IExec->Signal(msg.process, msg.stop_mask);
    }
    while (stream.life == MessageLife::kStopping) {
        if (!await_returned(stream, deadline)) {
            abandon_module(stream);
            return false;
        }
    }
    return true;
}

// A decode result for a module that stopped answering.
constexpr int64_t kNoAnswer = -1;

// `pcm_bytes` while a request is out: no answer is that large, and a module
// only ever stores its answer's byte count there (after the samples, before
// it signals). So a stream knows its own answer from a wake-up that was
// another's: the answer bit is shared by every stream on the task, and
// another stream's end notice or an abandoned module's late answer sets it
// as well.
constexpr uint32_t kAwaitingAnswer = UINT32_MAX;

// One request and its answer: the bytes the module answered, at most
// `buffer_bytes`. 0 at the end of the piece, and once the process has gone;
// kNoAnswer when the module did not answer within the engine time-out (it
// is stopped then, as the close stops it). A module that answers and ends
// at once has its answer delivered, and the end at the next exchange.
template <typename Msg>
int64_t exchange(Zumbra *block, uint32_t buffer_bytes)
{
    auto *stream = zb::stream_of<ProcessStream<Msg>>(block);
    if (!stream || stream->life != MessageLife::kRunning)
        return 0;
    Msg &msg = stream->msg;
    __atomic_store_n(&msg.reply_task, wait_here(msg), __ATOMIC_RELEASE);
    // What came while nobody waited is no answer. Cleared before the port is
    // looked at, so that an end notice of this stream is either found there
    // or signals again.
    IExec->SetSignal(0, ENGINE_ANSWER_SIGNAL);
    if (take_returned(*stream) && stream->life == MessageLife::kEnded)
        return 0;
    __atomic_store_n(&msg.pcm_bytes, kAwaitingAnswer, __ATOMIC_RELAXED);
    IExec->Signal(msg.process, msg.request_mask);
    Clock::time_point deadline = deadline_of(*stream);
    for (;;) {
        // The end notice is looked for first: an answer stored before it is
        // still delivered.
        take_returned(*stream);
        uint32_t bytes = __atomic_load_n(&msg.pcm_bytes, __ATOMIC_ACQUIRE);
        if (bytes != kAwaitingAnswer) {
            msg.pcm_bytes = 0;
            return std::min(bytes, buffer_bytes);
        }
        if (stream->life == MessageLife::kEnded)
            return 0;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        IExec->WaitTimeout(ENGINE_ANSWER_SIGNAL, static_cast<uint32_t>(left) + 1);
    }
    IExec->DebugPrintF("%s: the engine module did not answer in time\n", msg.message.mn_Node.ln_Name);
    stop_module(*stream);
    return kNoAnswer;
}

// Whether the stream's module has ended (its end notice taken).
template <typename Msg>
bool module_ended(const Zumbra *block)
{
    auto *stream = zb::stream_of<ProcessStream<Msg>>(block);
    return !stream || stream->life == MessageLife::kEnded;
}

// The release of every process bridge's stream: ends the module, frees what
// the bridge owns in the message (`free_owned`), then the reply port and the
// message. An abandoned module keeps all of them.
template <typename Msg, typename FreeOwned>
void release_message(ProcessStream<Msg> &stream, FreeOwned free_owned)
{
    if (!stop_module(stream))
        return;
    free_owned(stream.msg);
    IExec->FreeSysObject(ASOT_PORT, stream.msg.reply_port);
    IExec->FreeSysObject(ASOT_MESSAGE, &stream);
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
