#include "song_bytes.h"

#include "midi_chunks.h"
#include "midi_events.h"

namespace zb::midi {

namespace {

constexpr uint8_t kMetaCopyright = 0x02;
constexpr uint8_t kMetaSequencerSpecific = 0x7F;

}  // namespace

std::vector<uint8_t> song_bytes(const uint8_t *data, size_t size)
{
    std::vector<uint8_t> kept;
    walk_chunks(data, size, [&kept](const Chunk &chunk) {
        if (!chunk.is("MThd") && !chunk.is("MTrk"))
            return true;
        size_t body_start = kept.size() + static_cast<size_t>(chunk.body - chunk.head);
        kept.insert(kept.end(), chunk.head, chunk.body + chunk.size);
        if (chunk.is("MTrk")) {
            walk_meta_events(chunk.body, chunk.size, [&](const MetaEvent &meta) {
                if (meta.type == kMetaCopyright)
                    kept[body_start + meta.type_offset] = kMetaSequencerSpecific;
                return true;
            });
        }
        return true;
    });
    return kept;
}

}  // namespace zb::midi
