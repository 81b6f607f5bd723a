// ZB_BS.bin: the process that the ZB_BS bridge starts for every Soundmon
// stream. It takes the start message, loads a private copy of the player's
// file image, works out the play time, replies, and then answers every
// request with one 50 Hz tick (882 stereo frames) until the tune ends; after
// that it answers 0 bytes until the stop signal comes.
#include <algorithm>
#include <cstring>
#include <new>
#include <span>

#include "bs_play_time.h"
#include "bs_player.h"
#include "engines/protocol.h"

namespace {

using namespace zb::bs;

constexpr uint32_t kNewlibVersion = 52;

// The process's globals: every stream loads its own copy of the module.
ExecIFace *g_exec;
bs_player_msg *g_msg;
bool g_must_exit;  // a stop arrived

struct Engine {
    Module module;
    Player player;
    Engine(uint8_t *image, size_t size) : module(image, size), player(module, true) {}
};

// What the process made, released in reverse order whatever the start got to.
struct Resources {
    Library *dos_library = nullptr;
    DOSIFace *dos = nullptr;
    Library *newlib_library = nullptr;
    NewlibIFace *newlib = nullptr;
    uint8_t *image = nullptr;
    Engine *engine = nullptr;

    ~Resources()
    {
        if (engine) {
            engine->~Engine();
            newlib->free(engine);
        }
        if (newlib)
            newlib->free(image);
        g_exec->DropInterface(reinterpret_cast<Interface *>(newlib));
        g_exec->CloseLibrary(newlib_library);
        g_exec->DropInterface(reinterpret_cast<Interface *>(dos));
        g_exec->CloseLibrary(dos_library);
    }
};

template <typename Iface>
Iface *open_interface(const char *name, uint32_t version, Library *&library)
{
    library = g_exec->OpenLibrary(name, version);
    return library ? reinterpret_cast<Iface *>(g_exec->GetInterface(library, "main", 1, nullptr)) : nullptr;
}

// Waits for the next request; false when the stop came instead (it wins
// when both have).
bool next_request()
{
    uint32_t got = g_exec->Wait(g_msg->request_mask | g_msg->stop_mask);
    if (got & g_msg->stop_mask) {
        g_must_exit = true;
        return false;
    }
    return true;
}

// Answers with `count` bytes of the buffer; the byte count is stored after
// the samples (the bridge knows its answer by it) and before the answer
// signal, and the task to signal is read before it: once the count is
// stored, the message is the bridge's again.
void answer(uint32_t count)
{
    Task *waiting = __atomic_load_n(&g_msg->reply_task, __ATOMIC_ACQUIRE);
    __atomic_store_n(&g_msg->pcm_bytes, count, __ATOMIC_RELEASE);
    g_exec->Signal(waiting, ENGINE_ANSWER_SIGNAL);
}

// Hands one tick to the bridge at its next request: every unsigned byte b
// as the 16-bit sample (b - 128) x 256. False on the stop signal.
bool write_sound(std::span<const uint8_t> bytes)
{
    if (!next_request())
        return false;
    int16_t *out = g_msg->pcm_buffer;
    for (uint8_t b : bytes)
        *out++ = static_cast<int16_t>((b - 128) * 256);
    answer(static_cast<uint32_t>(bytes.size() * sizeof(int16_t)));
    return true;
}

// Loading, up to the start reply; false when the start fails.
bool start(Resources &made)
{
    made.dos = open_interface<DOSIFace>("dos.library", 0, made.dos_library);
    MsgPort *port = made.dos ? made.dos->ProcessPort(g_exec->FindTask(nullptr)) : nullptr;
    if (!port)
        return false;
    g_exec->WaitPort(port);
    g_msg = reinterpret_cast<bs_player_msg *>(g_exec->GetMsg(port));

    made.newlib = open_interface<NewlibIFace>("newlib.library", kNewlibVersion, made.newlib_library);
    if (!made.newlib || !g_msg->file_data || !g_msg->pcm_buffer)
        return false;
    // The module converts its image in place: a copy keeps the player's as
    // the file was. Bytes past the furthest a tune can reach are left out.
    size_t size = std::min<size_t>(g_msg->file_data_size, Module::kLargestImage);
    made.image = static_cast<uint8_t *>(made.newlib->malloc(size ? size : 1));
    void *engine = made.newlib->malloc(sizeof(Engine));
    if (!made.image || !engine) {
        made.newlib->free(engine);
        return false;
    }
    memcpy(made.image, g_msg->file_data, size);
    made.engine = new (engine) Engine(made.image, size);
    if (made.engine->player.Start() != LoadResult::Loaded)
        return false;
    g_msg->play_time_ms = play_time_ms(made.engine->module);

    int8_t request = g_exec->AllocSignal(-1);
    int8_t stop = request >= 0 ? g_exec->AllocSignal(-1) : -1;
    if (stop < 0)
        return false;
    g_msg->request_mask = 1u << request;
    // A close while the tune loads reads the stop mask before the reply.
    __atomic_store_n(&g_msg->stop_mask, 1u << stop, __ATOMIC_RELAXED);
    g_msg->pcm_bytes = 0;
    g_exec->ReplyMsg(&g_msg->message);
    return true;
}

}  // namespace

extern "C" [[gnu::visibility("default")]] intptr_t zb_module_entry(const char *, int32_t, ExecIFace *exec)
{
    g_exec = exec;
    g_msg = nullptr;
    g_must_exit = false;
    Resources made;
    if (!start(made))
        return ENGINE_FAILED;  // no reply: the message goes back as the end notice

    Player &player = made.engine->player;
    while (player.Run() && write_sound(player.mixer().Mix())) {
    }
    while (!g_must_exit) {  // the tune has ended
        if (next_request())
            answer(0);
    }
    g_msg->process = nullptr;
    return 0;
}
