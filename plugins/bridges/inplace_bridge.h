// The in-place protocol, bridge side: a private copy of the module per
// stream, its entry run once to get its table, and the table's entries
// called on the player's task with the per-stream record.
#ifndef PLUGINS_BRIDGES_INPLACE_BRIDGE_H
#define PLUGINS_BRIDGES_INPLACE_BRIDGE_H

#include "engines/protocol.h"
#include "frame/library.h"
#include "frame/plugin.h"

namespace zb::bridges {

constexpr uint32_t kEntryStackBytes = 4096;

// Allocates the record (shared, cleared) into plugin_data and the sample
// buffer into pcm_buffer, pcm_right 2 bytes on. False when either fails.
bool make_record(Zumbra *block, uint32_t record_bytes, uint32_t buffer_bytes);

// Loads a private copy of the module into `seg_list` and runs its entry
// once: the address of its table, or NULL.
const void *load_module(const char *file, void **seg_list);

// The current directory of the module's open entry: the folder of the file
// being opened, for as long as the entry runs.
class FileFolder {
public:
    FileFolder() = default;
    FileFolder(const FileFolder &) = delete;
    FileFolder &operator=(const FileFolder &) = delete;
    ~FileFolder() { leave(); }

    // Makes the folder part of `path` the current directory; a plain file
    // name changes nothing. False when the folder cannot be locked.
    bool enter(const char *path);
    // The path for the module: absolute when the folder changed, since a
    // relative one would now be taken from the new folder.
    const char *module_path(const char *path) const { return absolute_ ? absolute_ : path; }
    // Restores the previous current directory and releases the lock.
    void leave();

private:
    DosLock *lock_ = nullptr;
    DosLock *previous_ = nullptr;
    char *absolute_ = nullptr;
};

// The release of every failed open and of the close: the module's close
// entry when the table was stored, the module copy, the record, the buffer.
template <typename Record, typename CloseEntry>
void release(Zumbra *block, CloseEntry close_entry)
{
    if (auto *record = static_cast<Record *>(block->plugin_data)) {
        if (record->module_table)
            close_entry(record);
        IDOS->UnLoadSeg(record->seglist);
        IExec->FreeVec(record);
    }
    IExec->FreeVec(block->pcm_buffer);
    zb::clear_stream_pointers(block);
}

}  // namespace zb::bridges

#endif
