// The in-place protocol, bridge side: a private copy of the module per
// stream, its entry run once to get its table, and the table's entries
// called on the player's task with the per-stream record.
//
// Unlike a process-style module, an in-place module cannot be given up on,
// so nothing can be kept for it: it runs only inside the bridge's own calls,
// on the player's task, and a call that does not return holds the player
// there, with no other task to notice or to go on. There is no time-out to
// apply; once the close entry has returned, nothing of the module runs and
// its copy, record and buffer can go.
#ifndef PLUGINS_BRIDGES_INPLACE_BRIDGE_H
#define PLUGINS_BRIDGES_INPLACE_BRIDGE_H

#include "engines/protocol.h"
#include "frame/library.h"
#include "frame/plugin.h"

namespace zb::bridges {

constexpr uint32_t kEntryStackBytes = 4096;

// The stream record of an in-place bridge: the engine's record first (its
// address is what the module's entries get), then the bridge's sample buffer.
template <typename EngineRecord>
struct InplaceStream {
    EngineRecord engine;
    int16_t *samples;  // published at pcm_buffer
};

// The engine's record of the open stream, NULL when none is open.
template <typename EngineRecord>
EngineRecord *engine_record_of(const Zumbra *block)
{
    auto *stream = zb::stream_of<InplaceStream<EngineRecord>>(block);
    return stream ? &stream->engine : nullptr;
}

// Makes the stream's record (cleared) and its sample buffer, published at
// pcm_buffer with pcm_right 2 bytes on: the engine's record, or NULL when
// either allocation fails.
template <typename EngineRecord>
EngineRecord *make_stream(Zumbra *block, uint32_t buffer_bytes)
{
    auto *stream = zb::new_stream<InplaceStream<EngineRecord>>(block);
    if (!stream)
        return nullptr;
    stream->samples = static_cast<int16_t *>(IExec->AllocVec(buffer_bytes, MEMF_SHARED));
    block->pcm_buffer = stream->samples;
    block->pcm_right = stream->samples ? stream->samples + 1 : nullptr;
    return stream->samples ? &stream->engine : nullptr;
}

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

// The release of every in-place bridge's stream: the module's close entry
// when the table was stored, the module copy, the buffer.
template <typename EngineRecord, typename CloseEntry>
void release(InplaceStream<EngineRecord> &stream, CloseEntry close_entry)
{
    EngineRecord &record = stream.engine;
    if (record.module_table)
        close_entry(&record);
    IDOS->UnLoadSeg(record.seglist);
    IExec->FreeVec(stream.samples);
}

}  // namespace zb::bridges

#endif
