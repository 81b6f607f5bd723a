// The per-stream record a plug-in keeps at plugin_data. The library
// definition states its type; the frame allocates it cleared (new_stream),
// glue code reaches it typed (stream_of), and the frame's one close runs the
// record's release, frees it and clears the block's pointers.
#ifndef FRAME_STREAM_RECORD_H
#define FRAME_STREAM_RECORD_H

#include <cstddef>

#include "frame/zbplug.h"

namespace zb {

struct StreamRecord {
    // Bytes the frame allocates; 0 when the plug-in makes plugin_data itself
    // (a system message), and then `release` frees the record too.
    size_t size = 0;
    // Frees what the record holds (decoder, file, sample buffers); NULL when
    // it holds nothing of its own.
    void (*release)(void *record) = nullptr;
};

// The record type of a plug-in whose stream is a `Record`, released by
// `release` (which frees what the record holds, not the record).
template <typename Record, void (*release)(Record &) = nullptr>
constexpr StreamRecord stream_record()
{
    if constexpr (release == nullptr)
        return {sizeof(Record), nullptr};
    else
        return {sizeof(Record), [](void *record) { release(*static_cast<Record *>(record)); }};
}

// The record type of a plug-in that makes its record itself; `release`
// frees what it holds and the record.
template <typename Record, void (*release)(Record &)>
constexpr StreamRecord own_stream_record()
{
    return {0, [](void *record) { release(*static_cast<Record *>(record)); }};
}

namespace frame {
// Allocates the definition's record, cleared, into plugin_data; NULL (and
// plugin_data NULL) when the allocation fails. `size` is the caller's idea
// of the record's size, checked against the definition's.
void *new_stream_record(Zumbra *block, size_t size);
}  // namespace frame

// The stream's record, allocated cleared at plugin_data: NULL when the
// allocation fails. Called once per stream, from init or open.
template <typename Record>
Record *new_stream(Zumbra *block)
{
    return static_cast<Record *>(frame::new_stream_record(block, sizeof(Record)));
}

// The stream's record, NULL when no stream is open.
template <typename Record>
Record *stream_of(const Zumbra *block)
{
    return static_cast<Record *>(block->plugin_data);
}

// The stream's record for an open of `path`: NULL, and the open fails,
// when no stream was started (or its start failed) or no path was given.
template <typename Record>
Record *stream_to_open(const Zumbra *block, const char *path)
{
    return path ? stream_of<Record>(block) : nullptr;
}

}  // namespace zb

#endif
