// A process-style engine module for the tests, built once per protocol
// (TEST_MODULE_PSF, TEST_MODULE_BS, TEST_MODULE_XMP). It plays what its
// control record says; every sample of an answer holds the module's global
// answer count, so a test sees whether two streams share globals.
#include <unistd.h>

#include <cstring>

#include "control.h"
#include "engines/protocol.h"

namespace {

using namespace zb::test_module;

#if defined(TEST_MODULE_PSF)
using Msg = psf_player_msg;
constexpr uint32_t kFrames = kPsfFrames;
#elif defined(TEST_MODULE_BS)
using Msg = bs_player_msg;
constexpr uint32_t kFrames = kBsFrames;
#elif defined(TEST_MODULE_XMP)
using Msg = xmp_player_msg;
constexpr uint32_t kFrames = kXmpFrames;
#endif

// More than any bridge's buffer holds.
constexpr uint32_t kOversizeBytes = 0x40000;

ExecIFace *g_exec;
int16_t g_answers;  // the module's globals: one per loaded copy

struct Dos {
    Library *library = g_exec->OpenLibrary("dos.library", 52);
    DOSIFace *iface =
        library ? reinterpret_cast<DOSIFace *>(g_exec->GetInterface(library, "main", 1, nullptr)) : nullptr;
    ~Dos()
    {
        g_exec->DropInterface(reinterpret_cast<Interface *>(iface));
        g_exec->CloseLibrary(library);
    }
};

bool read_control(Dos &dos, const Msg *msg, Control &control)
{
#if defined(TEST_MODULE_BS)
    (void)dos;
    if (!msg->file_data || msg->file_data_size < kControlEnd)
        return false;
    memcpy(&control, msg->file_data + kControlAt, sizeof control);
    return true;
#else
    DosFile *file = dos.iface->Open(msg->path, MODE_OLDFILE);
    uint8_t head[kControlEnd];
    bool ok = file && dos.iface->Read(file, head, sizeof head) == static_cast<int32_t>(sizeof head);
    dos.iface->Close(file);
    if (ok)
        memcpy(&control, head + kControlAt, sizeof control);
    return ok;
#endif
}

#if defined(TEST_MODULE_PSF)
char *copy_of(const char *text)
{
    auto *copy = static_cast<char *>(g_exec->AllocVec(static_cast<uint32_t>(strlen(text) + 1), MEMF_ANY));
    if (copy)
        strcpy(copy, text);
    return copy;
}

psf_info g_left_behind = {-1, -1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// A song record as the real loader makes one, with its texts in the tag
// list; NULL when memory runs out.
psf_info *make_info(uint32_t blocks)
{
    auto *info = static_cast<psf_info *>(g_exec->AllocVec(sizeof(psf_info), MEMF_CLEAR));
    if (!info)
        return nullptr;
    const char *pairs[][2] = {{"game", "Test Game"}, {"title", "Test Song"}, {"genre", "Test"}, {"comment", "note"}};
    char **texts[] = {&info->game, &info->title, &info->genre, &info->comment};
    psf_tag **tail = &info->tags;
    for (size_t i = 0; i < 4; ++i) {
        auto *tag = static_cast<psf_tag *>(g_exec->AllocVec(sizeof(psf_tag), MEMF_CLEAR));
        if (tag) {
            *tail = tag;
            tail = &tag->next;
            tag->key = copy_of(pairs[i][0]);
            tag->value = copy_of(pairs[i][1]);
        }
        if (!tag || !tag->key || !tag->value) {
            psf_free_info(info, g_exec->FreeVec);
            return nullptr;
        }
        *texts[i] = tag->value;
    }
    info->length_ms = static_cast<int32_t>(blocks * kFrames * 1000 / 44100);
    info->total_ms = info->length_ms;
    return info;
}
#endif

// The bridge gives up on a module by pointing its reply port at nobody.
bool given_up(const Msg *msg) { return !__atomic_load_n(&msg->reply_port->mp_SigTask, __ATOMIC_ACQUIRE); }

// Ignores every signal until the bridge has given up on the module, and a
// little longer, while the player goes on with what it does next.
void wait_to_be_given_up(const Msg *msg)
{
    while (!given_up(msg))
        usleep(1000);
    usleep(50000);
}

// What a module given up on may still do with all it holds: read its whole
// file (and write into an image, as a real engine converts one in place),
// fill its sample buffer (`buffer`, NULL before it has one) and answer.
void use_all_it_holds(Dos &dos, Msg *msg, int16_t *buffer, uint32_t buffer_bytes)
{
    Control again{};
    read_control(dos, msg, again);
#if defined(TEST_MODULE_BS)
    volatile uint8_t *image = msg->file_data;
    for (uint32_t i = 0; i < msg->file_data_size; ++i)
        image[i] = image[i];
#endif
    if (buffer)
        memset(buffer, 0, buffer_bytes);
    Task *waiting = __atomic_load_n(&msg->reply_task, __ATOMIC_ACQUIRE);
    __atomic_store_n(&msg->pcm_bytes, buffer ? kFrames * 4 : 0, __ATOMIC_RELEASE);
    g_exec->Signal(waiting, ENGINE_ANSWER_SIGNAL);
}

// Whether a stubborn module stops listening at what it just got: the stop
// (`stopping`) or a request with `blocks_left` answers still to give.
bool stops_listening(const Control &control, bool stopping, uint32_t blocks_left)
{
    if (control.action != kStubborn)
        return false;
    if (stopping)
        return control.moment == kAtStop;
    return control.moment == kAtFirstRequest || (control.moment == kAfterBlocks && blocks_left == 0);
}

// Calls on the platform's services for good, as a module that does not
// stop may: libraries, memory, signals, ports and the debug output.
[[noreturn]] void keep_calling_the_platform()
{
    for (;;) {
        Library *library = g_exec->OpenLibrary("dos.library", 52);
        g_exec->DropInterface(g_exec->GetInterface(library, "main", 1, nullptr));
        g_exec->CloseLibrary(library);
        g_exec->FreeVec(g_exec->AllocVec(64, MEMF_ANY));
        int8_t bit = g_exec->AllocSignal(-1);
        if (bit >= 0) {
            g_exec->Signal(g_exec->FindTask(nullptr), 1u << bit);
            g_exec->SetSignal(0, 1u << bit);
            g_exec->FreeSignal(bit);
        }
        g_exec->FreeSysObject(ASOT_PORT, g_exec->AllocSysObjectTags(ASOT_PORT, TAG_DONE));
        g_exec->DebugPrintF("%s", "");
    }
}

// Gives the message back as a reply, again and again, instead of ending,
// until the bridge gives up on the module; then takes back the reply that
// nobody took, so that the end notice is the message's only trip.
void keep_replying(Msg *msg)
{
    while (!given_up(msg)) {
        g_exec->ReplyMsg(&msg->message);
        usleep(20000);
    }
    while (g_exec->GetMsg(msg->reply_port)) {
    }
}

}  // namespace

extern "C" [[gnu::visibility("default")]] intptr_t zb_module_entry(const char *, int32_t, ExecIFace *exec)
{
    g_exec = exec;
    Dos dos;
    MsgPort *port = dos.iface ? dos.iface->ProcessPort(exec->FindTask(nullptr)) : nullptr;
    if (!port)
        return ENGINE_FAILED;
    exec->WaitPort(port);
    auto *msg = reinterpret_cast<Msg *>(exec->GetMsg(port));

    Control control{};
    if (!read_control(dos, msg, control) || control.action == kFail)
        return ENGINE_FAILED;
#if defined(TEST_MODULE_PSF)
    if (control.action == kFailLeavingInfo) {
        msg->info = &g_left_behind;
        return ENGINE_FAILED;
    }
#endif
    if (control.action == kStubborn && control.moment == kBeforeStartReply) {
        wait_to_be_given_up(msg);
        use_all_it_holds(dos, msg, nullptr, 0);
        exec->ReplyMsg(&msg->message);
        return 0;
    }
    int8_t request = exec->AllocSignal(-1);
    int8_t stop = exec->AllocSignal(-1);
    if (request < 0 || stop < 0)
        return ENGINE_FAILED;

    if (control.action == kLateStart || control.action == kSlowStart)
        usleep((control.action == kLateStart ? kLateStartMs : kSlowStartMs) * 1000);
    if (control.action == kSilentAtStart) {
        __atomic_store_n(&msg->stop_mask, 1u << stop, __ATOMIC_RELAXED);
        exec->Wait(1u << stop);
        return ENGINE_FAILED;
    }
    uint32_t channels = 2;
    int16_t *buffer = msg->pcm_buffer;
    uint32_t buffer_bytes = kFrames * 4;
#if defined(TEST_MODULE_PSF)
    msg->info = make_info(control.blocks);
    if (!msg->info)
        return ENGINE_FAILED;
#elif defined(TEST_MODULE_BS)
    msg->play_time_ms = control.blocks * 20;
#elif defined(TEST_MODULE_XMP)
    // As large as the bridge takes an answer to be.
    channels = control.channels;
    buffer_bytes = kXmpBufferBytes;
    buffer = static_cast<int16_t *>(exec->AllocVec(buffer_bytes, MEMF_ANY));
    if (!buffer)
        return ENGINE_FAILED;
    msg->pcm_buffer = buffer;
    msg->channel_count = channels;
    msg->frequency = control.frequency[0] | control.frequency[1] << 8 | control.frequency[2] << 16 |
                     uint32_t{control.frequency[3]} << 24;
#endif
    msg->request_mask = 1u << request;
    // A close while the module starts reads the stop mask before the reply.
    __atomic_store_n(&msg->stop_mask, 1u << stop, __ATOMIC_RELAXED);
    uint32_t blocks_left = control.blocks;
    if (control.action == kStartAtStop)
        exec->Wait(msg->stop_mask);
    exec->ReplyMsg(&msg->message);

    for (;;) {
        if (control.action == kEndAtReply)
            break;
        uint32_t got = exec->Wait(msg->request_mask | msg->stop_mask);
        if (stops_listening(control, got & msg->stop_mask, blocks_left)) {
            wait_to_be_given_up(msg);
            use_all_it_holds(dos, msg, buffer, buffer_bytes);
            break;
        }
        if (control.action == kRestless && !blocks_left)
            keep_calling_the_platform();
        if ((got & msg->stop_mask) && control.action == kRepliesAtStop) {
            keep_replying(msg);
            break;
        }
        if ((got & msg->stop_mask) || control.action == kEndAfterStart)
            break;
        if (control.action == kSaysWhy && !blocks_left) {
            exec->DebugPrintF("%s\n", kReason);
            control.action = kFallSilent;
        }
        if (control.action == kFallSilent && !blocks_left)
            continue;
        if (control.action == kDeaf && !blocks_left)
            for (;;)
                usleep(1000000);
        uint32_t bytes = 0;
        if (blocks_left) {
            --blocks_left;
            ++g_answers;
            for (uint32_t i = 0; i < buffer_bytes / 2; ++i)
                buffer[i] = g_answers;
            bytes = control.action == kOversize ? kOversizeBytes : kFrames * 2 * channels;
        }
        Task *waiting = __atomic_load_n(&msg->reply_task, __ATOMIC_ACQUIRE);
        __atomic_store_n(&msg->pcm_bytes, bytes, __ATOMIC_RELEASE);
        exec->Signal(waiting, ENGINE_ANSWER_SIGNAL);
        if (control.action == kEndAtAnswer)
            break;
        if (control.action == kEndAfterAnswer) {
            usleep(20000);  // while the bridge serves another stream
            break;
        }
    }
#if defined(TEST_MODULE_PSF)
    // The bridge has read the record at the start; past the start reply it is
    // the module's to release.
    psf_free_info(msg->info, exec->FreeVec);
    msg->info = nullptr;
#elif defined(TEST_MODULE_XMP)
    exec->FreeVec(buffer);
#endif
    return 0;
}
