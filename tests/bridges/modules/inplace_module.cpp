// An in-place engine module for the tests, built once per protocol
// (TEST_MODULE_YMAMP, TEST_MODULE_PSF2). It writes every call of its table
// to the debug output ("module: open ...", "module: close"), and every sample
// it renders holds its global render count, so a test sees whether two
// streams share globals.
#include <cstring>

#include "control.h"
#include "engines/protocol.h"

namespace {

using namespace zb::test_module;

ExecIFace *g_exec;
int16_t g_renders;  // the module's globals: one per loaded copy
uint32_t g_blocks_left;

// Whether "neighbour.txt" opens by its relative name: the current
// directory is the folder of the file being opened.
bool sees_neighbour()
{
    Library *library = g_exec->OpenLibrary("dos.library", 52);
    auto *dos = reinterpret_cast<DOSIFace *>(g_exec->GetInterface(library, "main", 1, nullptr));
    DosFile *file = dos->Open("neighbour.txt", MODE_OLDFILE);
    dos->Close(file);
    g_exec->DropInterface(reinterpret_cast<Interface *>(dos));
    g_exec->CloseLibrary(library);
    return file != nullptr;
}

int32_t opened(const Control &control)
{
    g_blocks_left = control.blocks;
    int32_t result = control.action == kFail ? 0 : 1;
    g_exec->DebugPrintF("module: open neighbour=%d result=%d\n", sees_neighbour() ? 1 : 0, result);
    return result;
}

void render(int16_t *buffer, uint32_t frames)
{
    ++g_renders;
    for (uint32_t i = 0; i < frames * 2; ++i)
        buffer[i] = g_renders;
}

#if defined(TEST_MODULE_YMAMP)
constexpr uint32_t kRenderFrames = 1470;

int32_t ym_open(ymamp_private *record, const char *path)
{
    DosFile *file = record->dos_iface->Open(path, MODE_OLDFILE);
    uint8_t head[kControlEnd];
    bool read = file && record->dos_iface->Read(file, head, sizeof head) == static_cast<int32_t>(sizeof head);
    record->dos_iface->Close(file);
    Control control{kFail, 0, 0, 0, {}};
    if (read)
        memcpy(&control, head + kControlAt, sizeof control);
    record->play_time_ms = control.blocks * 1000 / 30;
    record->chip_type = 1;
    return opened(control);
}

void ym_close(ymamp_private *) { g_exec->DebugPrintF("module: close\n"); }

int32_t ym_process(ymamp_private *, int16_t *buffer, uint32_t frames)
{
    g_exec->DebugPrintF("module: process %u\n", frames);
    if (!g_blocks_left)
        return 0;
    --g_blocks_left;
    render(buffer, kRenderFrames);
    return kRenderFrames;
}

void ym_seek(ymamp_private *, uint32_t seconds) { g_exec->DebugPrintF("module: seek %u\n", seconds); }

const iym g_table = {ym_open, ym_close, ym_process, ym_seek};

#elif defined(TEST_MODULE_PSF2)
int32_t psf2_open(psf2_private *record, const uint8_t *image, uint32_t size)
{
    Control control{kFail, 0, 0, 0, {}};
    if (size >= kControlEnd)
        memcpy(&control, image + kControlAt, sizeof control);
    record->game = "Test Game";
    record->title = "Test Song";
    return opened(control);
}

void psf2_close(psf2_private *) { g_exec->DebugPrintF("module: close\n"); }

int32_t psf2_process(psf2_private *, int16_t *buffer, uint32_t frames)
{
    g_exec->DebugPrintF("module: process %u\n", frames);
    if (!g_blocks_left)
        return 0;
    --g_blocks_left;
    render(buffer, frames);
    return static_cast<int32_t>(frames);
}

const psf2_module_table g_table = {psf2_open, psf2_close, psf2_process};
#endif

}  // namespace

extern "C" [[gnu::visibility("default")]] intptr_t zb_module_entry(const char *, int32_t, ExecIFace *exec)
{
    g_exec = exec;
    return reinterpret_cast<intptr_t>(&g_table);
}
