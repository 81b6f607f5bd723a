/*
 * Nests the meta-event walk of a track inside the chunk walk; both lambdas share the two flags, so
 * finding the second text stops the inner walk and then the outer one.
 */
#include "midi_texts.h"

#include "midi_chunks.h"
#include "midi_events.h"

namespace zb::midi {

namespace {

constexpr uint32_t kMetaText = 0x01;
constexpr uint32_t kMetaCopyright = 0x02;

}  // namespace

MidiTexts scan_texts(const uint8_t *data, size_t size)
{
    MidiTexts texts;
    // Flags, not empty strings, mark what was found: a first event of length 0 still counts, and
    // no later one replaces it.
    bool have_text = false, have_copyright = false;
    walk_chunks(data, size, [&](const Chunk &chunk) {
        if (chunk.is("MTrk")) {
            walk_meta_events(chunk.body, chunk.size, [&](const Event &meta) {
                const char *text = reinterpret_cast<const char *>(meta.data);
                if (meta.meta_type == kMetaText && !have_text) {
                    texts.text.assign(text, meta.length);
                    have_text = true;
                } else if (meta.meta_type == kMetaCopyright && !have_copyright) {
                    texts.copyright.assign(text, meta.length);
                    have_copyright = true;
                }
                return !(have_text && have_copyright);
            });
        }
        return !(have_text && have_copyright);
    });
    return texts;
}

}  // namespace zb::midi
