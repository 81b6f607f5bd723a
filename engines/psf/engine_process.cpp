// ZBPSF.bin: the PSF engine, run by the ZB_PSF bridge as a process of its
// own per stream. It loads the song named in the start message, replies,
// and answers every request with the next block of the console's output;
// at the song's end it answers 0 bytes once and plays the song again, until
// the stop signal.
#include <cstring>

#include "console.h"
#include "engines/protocol.h"

namespace {

using zb::psf::Console;
using zb::psf::PcmSink;
using zb::psf::Services;

constexpr uint32_t kLibraryVersion = 52;
constexpr uint32_t kMaxAnswerBytes = 0x30000;

ExecIFace *g_exec;
DOSIFace *g_dos;

void *allocate(uint32_t bytes) { return g_exec->AllocVec(bytes, MEMF_PRIVATE | MEMF_CLEAR); }
void release(void *memory) { g_exec->FreeVec(memory); }
void *open_file(const char *path) { return g_dos->Open(path, MODE_OLDFILE); }
int64_t file_size(void *file) { return g_dos->GetFileSize(static_cast<DosFile *>(file)); }
bool read_file(void *file, uint64_t offset, void *buffer, uint32_t bytes)
{
    auto *f = static_cast<DosFile *>(file);
    return offset <= INT64_MAX && bytes <= INT32_MAX &&
           g_dos->ChangeFilePosition(f, static_cast<int64_t>(offset), OFFSET_BEGINNING) != DOSFALSE &&
           g_dos->Read(f, buffer, static_cast<int32_t>(bytes)) == static_cast<int32_t>(bytes);
}
void close_file(void *file)
{
    if (file)
        g_dos->Close(static_cast<DosFile *>(file));
}
const char *path_part(const char *path) { return g_dos->PathPart(path); }
void log_line(const char *text) { g_exec->DebugPrintF("%s", text); }

const Services kServices = {allocate, release, open_file, file_size, read_file, close_file, path_part, log_line};

// dos.library and newlib.library with their "main" interfaces.
struct Libraries {
    Library *dos = nullptr;
    Library *newlib = nullptr;
    Interface *dos_iface = nullptr;
    Interface *newlib_iface = nullptr;

    bool open()
    {
        dos = g_exec->OpenLibrary("dos.library", kLibraryVersion);
        newlib = g_exec->OpenLibrary("newlib.library", kLibraryVersion);
        dos_iface = dos ? g_exec->GetInterface(dos, "main", 1, nullptr) : nullptr;
        newlib_iface = newlib ? g_exec->GetInterface(newlib, "main", 1, nullptr) : nullptr;
        g_dos = reinterpret_cast<DOSIFace *>(dos_iface);
        return dos_iface && newlib_iface;
    }
    void close()
    {
        g_exec->DropInterface(newlib_iface);
        g_exec->CloseLibrary(newlib);
        g_exec->DropInterface(dos_iface);
        g_exec->CloseLibrary(dos);
        g_dos = nullptr;
    }
};

// The module's side of the request-and-answer exchange.
struct Stream {
    psf_player_msg *msg = nullptr;
    Console *console = nullptr;
    bool stopped = false;
};

// Answers requests with `bytes` of samples, 0x30000 at most per answer; a
// call with nothing makes one answer of 0 bytes. A stop signal ends the song
// instead, and from then on nothing waits for requests any more.
void deliver(void *context, const int16_t *samples, uint32_t bytes)
{
    auto &stream = *static_cast<Stream *>(context);
    psf_player_msg *msg = stream.msg;
    const auto *data = reinterpret_cast<const uint8_t *>(samples);
    do {
        if (stream.stopped)
            return;
        uint32_t got = g_exec->Wait(msg->request_mask | msg->stop_mask);
        if (got & msg->stop_mask) {
            stream.stopped = true;
            stream.console->stop();
            return;
        }
        uint32_t answer = bytes < kMaxAnswerBytes ? bytes : kMaxAnswerBytes;
        if (answer)
            memcpy(msg->pcm_buffer, data, answer);
        // After the samples: the bridge knows its answer by the count, and
        // the message is the bridge's again once it is stored.
        Task *waiting = __atomic_load_n(&msg->reply_task, __ATOMIC_ACQUIRE);
        __atomic_store_n(&msg->pcm_bytes, answer, __ATOMIC_RELEASE);
        g_exec->Signal(waiting, ENGINE_ANSWER_SIGNAL);
        data += answer;
        bytes -= answer;
    } while (bytes > 0);
}

}  // namespace

extern "C" [[gnu::visibility("default")]] intptr_t zb_module_entry(const char *, int32_t, ExecIFace *exec)
{
    g_exec = exec;
    Libraries libraries;
    bool opened = libraries.open();
    MsgPort *port = g_dos ? g_dos->ProcessPort(exec->FindTask(nullptr)) : nullptr;
    if (!opened || !port) {
        libraries.close();
        return ENGINE_FAILED;
    }
    exec->WaitPort(port);
    auto *msg = reinterpret_cast<psf_player_msg *>(exec->GetMsg(port));
    msg->info = nullptr;

    Console console(kServices);
    Stream stream{msg, &console, false};
    console.set_sink({&stream, deliver});
    msg->info = console.start(msg->path);
    int8_t request = exec->AllocSignal(-1);
    int8_t stop = exec->AllocSignal(-1);
    if (!msg->info || request < 0 || stop < 0) {
        // A start that fails leaves no song behind.
        psf_free_info(msg->info, release);
        msg->info = nullptr;
        console.shutdown();
        libraries.close();
        return ENGINE_FAILED;
    }
    msg->request_mask = 1u << request;
    // A close while the song loads reads the stop mask before the reply.
    __atomic_store_n(&msg->stop_mask, 1u << stop, __ATOMIC_RELAXED);
    msg->pcm_bytes = 0;
    exec->ReplyMsg(&msg->message);

    for (;;) {
        console.run();
        if (stream.stopped)
            break;
        deliver(&stream, nullptr, 0);  // the song's end
        if (stream.stopped)
            break;
        psf_free_info(msg->info, release);
        msg->info = console.start(msg->path);
        // A song that no longer loads answers 0 bytes until the stop.
        while (!msg->info && !stream.stopped)
            deliver(&stream, nullptr, 0);
    }
    psf_free_info(msg->info, release);
    msg->info = nullptr;
    console.shutdown();
    libraries.close();
    return 0;
}
