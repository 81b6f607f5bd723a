// ZB_YM: the plug-in operations over YmSong. Each decode renders 32768 mono
// samples at 44100 Hz, which the block describes as 16384 frames of two
// channels at 22050 Hz with both channels starting at the same buffer.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "frame/library.h"
#include "frame/plugin.h"
#include "ym_song.h"

namespace {

using zb::ym::YmSong;

constexpr uint32_t kSamplesPerCall = 32768;
constexpr uint32_t kBufferBytes = kSamplesPerCall * sizeof(int16_t);

struct YmPluginState {
    YmSong *song;
    uint16_t seekable;
    uint32_t samples_per_call;
    int16_t *samples;  // published at pcm_buffer and pcm_right
};

audio_player g_descriptor = zb::make_descriptor({
    .name = "YM",
    .description = "YM Player",
    .extensions = ".ym",
    .pattern = nullptr,
    .flags = PLAYER_OPENS_PATH | PLAYER_CAN_SEEK,
    .plugin_version = 10400,
    .credits = "ZB_YM by the Zumbra plug-ins project, YM2149 emulation by the same project",
});

// Whether `needle` occurs in `path`, ignoring case. The caller's path is
// only read.
bool contains_ignoring_case(const char *path, const char *needle)
{
    size_t length = strlen(needle);
    for (const char *at = path; *at; ++at) {
        size_t i = 0;
        while (i < length && at[i] && toupper(static_cast<unsigned char>(at[i])) == needle[i])
            ++i;
        if (i == length)
            return true;
    }
    return false;
}

// The file's own name, as every other plug-in tests it: a folder named
// "songs.ym" says nothing of what is in it.
uint32_t ZBPlug_TestPlayer(ZBPlugIFace *, const char *path, const uint8_t *header, uint32_t, uint32_t)
{
    if (!header || !path)
        return 0;
    const char *name = IDOS->FilePart(path);
    if (strlen(name) < 3)
        return 0;
    return contains_ignoring_case(name, ".YM") || contains_ignoring_case(name, "YM.") ? 1 : 0;
}

uint32_t ZBPlug_InitPlayer(ZBPlugIFace *self, Zumbra *block, uint32_t)
{
    YmPluginState *state = zb::new_stream<YmPluginState>(block);
    if (state)
        state->samples = static_cast<int16_t *>(IExec->AllocVec(kBufferBytes, MEMF_SHARED | MEMF_CLEAR));
    if (!state || !state->samples)
        return zb::fail_open(self, block);
    block->pcm_buffer = state->samples;
    block->pcm_right = state->samples;
    return 1;
}

uint32_t ZBPlug_OpenPlayer(ZBPlugIFace *self, const char *path, Zumbra *block)
{
    auto *state = zb::stream_of<YmPluginState>(block);
    if (state)
        state->song = zb::ym::YmSong_Create();
    if (!state || !state->song || !zb::ym::YmSong_LoadFile(state->song, path))
        return zb::fail_open(self, block);
    YmSong *song = state->song;
    zb::ym::YmSongInfo info{};
    zb::ym::YmSong_GetInfo(song, &info);
    zb::ym::YmSong_SetLoop(song, false);
    zb::ym::YmSong_Play(song);
    state->seekable = zb::ym::YmSong_IsSeekable(song) ? 1 : 0;

    // Whole seconds; a length past the field's reach is held at its largest value.
    uint32_t play_time_ms = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{info.length_seconds} * 1000, UINT32_MAX));
    zb::fill_block(block, {.frequency = 22050,
                           .channels = 2,
                           .play_time_ms = play_time_ms,
                           .interleaved = 0,
                           .stereo_mix = 0,
                           .subsong = 1,
                           .title = info.name,
                           .artist = info.author,
                           .comment = info.comment,
                           .genre = ""});
    return 1;
}

// The call that reaches the end of the tune returns the samples up to the
// end (an odd count takes one sample of the silence after it); the next one
// returns 0.
int32_t ZBPlug_DecodeFramePlayer(ZBPlugIFace *, Zumbra *block, int16_t *)
{
    auto *state = zb::stream_of<YmPluginState>(block);
    if (!state || !state->song || !block->pcm_buffer)
        return 0;
    state->samples_per_call = kSamplesPerCall;
    size_t samples = zb::ym::YmSong_Render(state->song, block->pcm_buffer, state->samples_per_call);
    return static_cast<int32_t>((samples + 1) / 2);
}

// Returns the position reached: 0 when `seconds` lies beyond the end.
int32_t ZBPlug_SeekPlayer(ZBPlugIFace *, Zumbra *block, uint32_t seconds)
{
    auto *state = zb::stream_of<YmPluginState>(block);
    if (!state || !state->song || !state->seekable)
        return -2;
    return static_cast<int32_t>(zb::ym::YmSong_Seek(state->song, uint64_t{seconds} * 1000) / 1000);
}

void release_stream(YmPluginState &state)
{
    zb::ym::YmSong_Destroy(state.song);
    IExec->FreeVec(state.samples);
}

// The test takes a file's own name by the platform's rule for path parts.
const zb::ExtraLibrary kExtras[] = {
    {"dos.library", 52, false, nullptr, reinterpret_cast<Interface **>(&IDOS)},
};

constexpr zb::LibraryDefinition kDefinition = {
    .family = zb::Family::A,
    .extras = kExtras,
    .extra_count = 1,
    .record = zb::stream_record<YmPluginState, release_stream>(),
    .ops =
        {
            .announce = zb::announce<g_descriptor>,
            .init = ZBPlug_InitPlayer,
            .open = ZBPlug_OpenPlayer,
            .decode = ZBPlug_DecodeFramePlayer,
            .test = ZBPlug_TestPlayer,
            .seek = ZBPlug_SeekPlayer,
            .notify = zb::store_subsong,
        },
};

}  // namespace

ZB_PLUGIN_LIBRARY("ZB_YM.zbplug", 51, 1, "19.11.2006", kDefinition);
