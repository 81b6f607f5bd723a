/*
 * Turns a path into a parsed tune: the file is locked, examined for type and size, read whole into
 * a temporary image and handed to the parser. Each step releases what the earlier ones took before
 * it reports failure as null.
 */
#include "hvl_loader.h"

#include "hvl_parser.h"
#include "text/shown_text.h"

namespace zb::hvl {
namespace {

// The file's bytes in a new allocation, or null after saying why. The lock
// is consumed either way.
uint8_t *read_locked_file(DosLock *lock, uint32_t size, ExecIFace *exec, DOSIFace *dos)
{
    // An empty file still gets a one-byte block, so null here means only that memory is short.
    auto *image = static_cast<uint8_t *>(exec->AllocVec(size ? size : 1, MEMF_PRIVATE));
    if (!image) {
        exec->DebugPrintF("Out of memory!\n");
        dos->UnLock(lock);
        return nullptr;
    }
    // An opened file takes over the lock and Close releases it; only when opening fails is the
    // lock still ours to unlock.
    DosFile *file = dos->OpenFromLock(lock);
    if (!file) {
        exec->DebugPrintF("Can't open file\n");
        dos->UnLock(lock);
        exec->FreeVec(image);
        return nullptr;
    }
    int32_t got = dos->Read(file, image, static_cast<int32_t>(size));
    dos->Close(file);
    // A short read fails like an error, so the parser gets only complete images.
    if (got < 0 || static_cast<uint32_t>(got) != size) {
        exec->DebugPrintF("Unable to read from file!\n");
        exec->FreeVec(image);
        return nullptr;
    }
    return image;
}

}  // namespace

HvlTune *HvlSongLoad(const char *path, uint32_t frequency, int default_stereo, ExecIFace *exec, DOSIFace *dos)
{
    auto *info = static_cast<ExamineData *>(exec->AllocVec(sizeof(ExamineData), MEMF_PRIVATE | MEMF_CLEAR));
    if (!info) {
        exec->DebugPrintF("Out of memory\n");
        return nullptr;
    }
    DosLock *lock = dos->Lock(path, SHARED_LOCK);
    if (!lock) {
        exec->DebugPrintF("Unable to find '%s'\n", zb::text::shown_on_one_line(path).c_str());
        exec->FreeVec(info);
        return nullptr;
    }
    bool examined = dos->ExamineLock(lock, info) != DOSFALSE;
    // `examined` is tested first because the fields mean nothing after a failed call. The size
    // limit also lets the later casts to 32 bits keep the value.
    if (!examined || info->Type == EXAMINE_DIRECTORY || info->FileSize < 0 || info->FileSize > kMaxFileBytes) {
        exec->DebugPrintF(examined && info->Type != EXAMINE_DIRECTORY ? "Invalid file.\n" : "Bad file!\n");
        dos->UnLock(lock);
        exec->FreeVec(info);
        return nullptr;
    }
    auto size = static_cast<uint32_t>(info->FileSize);
    exec->FreeVec(info);

    uint8_t *image = read_locked_file(lock, size, exec, dos);
    if (!image)
        return nullptr;
    HvlTune *tune = HvlParseImage(image, size, default_stereo, frequency, exec);
    // The image goes whether or not parsing succeeded, so the tune must not point into it.
    exec->FreeVec(image);
    return tune;
}

void HvlSongFree(HvlTune *tune, ExecIFace *exec) { exec->FreeVec(tune); }

}  // namespace zb::hvl
