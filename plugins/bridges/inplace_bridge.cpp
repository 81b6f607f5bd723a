/*
 * Loads a module and runs its entry for its table, and switches the current directory while a file
 * is opened. FileFolder holds the locks and the absolute name between enter() and leave().
 */
#include "inplace_bridge.h"

#include <cstring>

namespace zb::bridges {

constexpr int32_t kMaxPath = 4096;

const void *load_module(const char *file, void **seg_list)
{
    *seg_list = IDOS->LoadSeg(file);
    if (!*seg_list)
        return nullptr;
    // The entry's return value is the table's address. The segment list stays loaded, because the
    // table's entries are called later.
    return reinterpret_cast<const void *>(IDOS->RunCommand(*seg_list, kEntryStackBytes, "", 0));
}

bool FileFolder::enter(const char *path)
{
    // PathPart returns the start of the path when there is no folder part; then no lock is taken.
    const char *folder_end = path ? IDOS->PathPart(path) : nullptr;
    if (!folder_end || folder_end == path)
        return true;
    auto length = static_cast<size_t>(folder_end - path);
    auto *folder = static_cast<char *>(IExec->AllocVec(static_cast<uint32_t>(length + 1), MEMF_PRIVATE));
    if (!folder)
        return false;
    memcpy(folder, path, length);
    folder[length] = '\0';
    lock_ = IDOS->Lock(folder, SHARED_LOCK);
    IExec->FreeVec(folder);
    if (!lock_)
        return false;

    // The file's absolute name, taken before the folder changes.
    if (DosLock *file = IDOS->Lock(path, SHARED_LOCK)) {
        absolute_ = static_cast<char *>(IExec->AllocVec(kMaxPath, MEMF_PRIVATE));
        if (absolute_ && !IDOS->NameFromLock(file, absolute_, kMaxPath)) {
            IExec->FreeVec(absolute_);
            absolute_ = nullptr;
        }
        IDOS->UnLock(file);
    }
    previous_ = IDOS->CurrentDir(lock_);
    return true;
}

void FileFolder::leave()
{
    if (lock_) {
        // The old directory comes back first, since a lock must not be released while it is the
        // current directory.
        IDOS->CurrentDir(previous_);
        IDOS->UnLock(lock_);
        lock_ = previous_ = nullptr;
    }
    IExec->FreeVec(absolute_);
    absolute_ = nullptr;
}

}  // namespace zb::bridges
