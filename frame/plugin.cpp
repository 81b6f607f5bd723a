/*
 * Copies a plug-in's description and its open stream's facts into the structures shared with the
 * player. Texts bound for the block go through copy_text, which limits and terminates them. The
 * other helpers search a file header, compute play time, clear buffer pointers and end a failed
 * open.
 */
#include "frame/plugin.h"

#include <cstdio>
#include <cstring>

#include "frame/stream.h"
#include "text/shown_text.h"

namespace zb {

audio_player make_descriptor(const DescriptorFields &fields)
{
    // Zeroed first, so a member not set below stays zero; snprintf cuts a text that is too long
    // and still terminates it.
    audio_player d{};
    snprintf(d.name, sizeof d.name, "%s", fields.name);
    snprintf(d.credits, sizeof d.credits, "%s", fields.credits);
    snprintf(d.description, sizeof d.description, "%s", fields.description);
    snprintf(d.extensions, sizeof d.extensions, "%s", fields.extensions);
    d.pattern = fields.pattern;
    d.flags = fields.flags;
    d.api_version = fields.api_version;
    d.plugin_version = fields.plugin_version;
    return d;
}

bool header_text_contains(const uint8_t *header, uint32_t header_len, uint32_t limit, const char *mark)
{
    if (!header)
        return false;
    // The search ends at the first NUL, header_len or limit, whichever comes first, so a mark
    // behind a zero byte is not found.
    size_t length = strnlen(reinterpret_cast<const char *>(header), header_len < limit ? header_len : limit);
    return memmem(header, length, mark, strlen(mark)) != nullptr;
}

void fill_block(Zumbra *block, const StreamInfo &info)
{
    block->frequency = info.frequency;
    block->channel_count = info.channels;
    block->bytes_per_sample = 2;
    block->play_time_ms = info.play_time_ms;
    block->bitrate_kbps = info.bitrate_kbps;
    if (!info.leave_interleaved)
        block->interleaved = info.interleaved;
    block->stereo_mix = info.stereo_mix;
    block->subsong = info.subsong;
    block->subsong_count = info.subsong_count;
    auto write = [](char *field, const char *text) {
        if (text != kLeaveText)
            copy_text(field, text);
    };
    write(block->title, info.title);
    write(block->artist, info.artist);
    write(block->album, info.album);
    write(block->comment, info.comment);
    // A null genre keeps what the block holds; copy_text would empty the field instead.
    if (info.genre)
        write(block->genre, info.genre);
}

uint32_t store_subsong(ZBPlugIFace *, Zumbra *block, uint32_t code, uint32_t value)
{
    return notify_subsong(block, code, value);
}

uint32_t fail_open(ZBPlugIFace *self, Zumbra *block)
{
    self->ClosePlayer(self, block);
    return 0;
}

void clear_stream_pointers(Zumbra *block)
{
    block->plugin_data = nullptr;
    block->pcm_buffer = nullptr;
    block->pcm_right = nullptr;
}

uint32_t play_time_ms(uint64_t frames, uint32_t rate)
{
    if (rate == 0)
        return 0;
    // Whole seconds are converted apart from the remainder, so the full frame count is not
    // multiplied by 1000: 66150 frames at 44100 give 1000 + 500 = 1500 ms.
    uint64_t ms = frames / rate * 1000 + frames % rate * 1000 / rate;
    return ms > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ms);
}

std::string shown_name(std::string_view text) { return text::shown_on_one_line(text); }

}  // namespace zb
