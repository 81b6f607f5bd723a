// What every plug-in's glue file is written on: the descriptor builder, the
// announce with the player's minimum version, the extension test, the block
// filler and the one way out of a failed open. A glue file reads: descriptor,
// test, init, open, decode, seek, close (the release of its stream record,
// frame/stream_record.h), library definition.
#ifndef FRAME_PLUGIN_H
#define FRAME_PLUGIN_H

#include <cstdint>
#include <string>
#include <string_view>

#include "frame/zbplug.h"
#include "paths/file_extension.h"

namespace zb {

// The descriptor's credits when the plug-in names no library of its own.
inline constexpr const char kProjectCredits[] = "The Zumbra plug-ins project";

struct DescriptorFields {
    const char *name;
    const char *description;
    const char *extensions;  // ".wav" or ".ra,.ram,.rm"
    const char *pattern;     // "#?.wav", or NULL
    uint32_t flags;          // PLAYER_OPENS_PATH or PLAYER_NEEDS_IMAGE, and PLAYER_CAN_SEEK
    uint32_t plugin_version;
    const char *credits = kProjectCredits;
    uint32_t api_version = ZB_API_VERSION;
};

// The static descriptor; texts are cut to fit their fields.
audio_player make_descriptor(const DescriptorFields &fields);

// The announce of a plug-in: its descriptor, or NULL for a player older than
// `min_host_version` (0: any player). Either layout of descriptor: the long
// one is announced by its leading short part.
inline audio_player *descriptor_address(audio_player &descriptor) { return &descriptor; }
inline audio_player *descriptor_address(audio_player_ext &descriptor) { return &descriptor.base; }

template <auto &descriptor, uint32_t min_host_version = 0>
audio_player *announce(ZBPlugIFace *, uint32_t host_version)
{
    return host_version >= min_host_version ? descriptor_address(descriptor) : nullptr;
}

// The extension test of every glue file.
using paths::has_extension;

// Whether `mark` occurs in the first `limit` header bytes read as text, that
// is before the first zero byte; no byte at or past `header_len` is read. A
// NULL header holds nothing.
bool header_text_contains(const uint8_t *header, uint32_t header_len, uint32_t limit, const char *mark);

// A text of StreamInfo that leaves its field as it was (a field the format
// never fills).
inline constexpr const char kLeaveText[] = "(left as it was)";

// What a plug-in reports at open. Texts left NULL are written empty, texts
// set to kLeaveText are not written; a NULL genre leaves the genre field as
// it was (formats without a genre).
struct StreamInfo {
    uint32_t frequency;
    uint32_t channels;
    uint32_t play_time_ms = 0;
    uint32_t bitrate_kbps = 0;
    uint16_t interleaved = 1;
    bool leave_interleaved = false;  // the field stays as the player set it
    uint32_t stereo_mix = 25;
    uint32_t subsong = 0;
    uint32_t subsong_count = 0;
    const char *title = nullptr;
    const char *artist = nullptr;
    const char *album = nullptr;
    const char *comment = nullptr;
    const char *genre = nullptr;
};

// Fills the block's stream fields from `info`; bytes_per_sample is always 2.
// The buffer pointers are the plug-in's to publish.
void fill_block(Zumbra *block, const StreamInfo &info);

// The notification of a plug-in whose one message is the sub-song number:
// NOTIFY_SUBSONG stores it in `subsong` and answers 1, anything else 0.
uint32_t store_subsong(ZBPlugIFace *self, Zumbra *block, uint32_t code, uint32_t value);

// The way out of a failed init or open: runs the close (slot 7 of `self`),
// which releases what init and open made and clears the block's pointers,
// and returns the 0 that the operation answers.
uint32_t fail_open(ZBPlugIFace *self, Zumbra *block);

// The end of every close: plugin_data, pcm_buffer and pcm_right become
// NULL (what they held is released by then, or let go).
void clear_stream_pointers(Zumbra *block);

// A name or a file's bytes (a path, a codec's tag, a setting's value) as a
// message shows it: on one line, each control (a line end too), each mark
// that turns or hides text and each invalid UTF-8 sequence as '?', as the
// player shows names. Every `%s` of a message that holds such text takes
// it through here, since the player shows each line of a plug-in's debug
// output as a line of its own.
std::string shown_name(std::string_view text);

// Play time in milliseconds of `frames` at `rate`, held at the field's
// largest value; 0 for a rate of 0.
uint32_t play_time_ms(uint64_t frames, uint32_t rate);

}  // namespace zb

#endif
