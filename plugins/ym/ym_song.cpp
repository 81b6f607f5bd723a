// The song's life cycle and the YmSong_ operations.
#include <cstring>
#include <new>

#include "frame/memory.h"
#include "ym_song.h"

namespace zb::ym {

YmSong::YmSong() = default;

YmSong::~YmSong() { release(); }

// The player of each kind of tune: register frames through the chip, MIX1
// sample blocks, or tracker voices.
size_t YmSong::render(int16_t *out, size_t n)
{
    if (!loaded || paused || over) {
        memset(out, 0, n * sizeof *out);
        return over ? 0 : n;
    }
    switch (song_kind) {
    case kKindMix:
        return mix_render(out, n);
    case kKindTracker:
        return tracker_render(out, n);
    default:
        return register_render(out, n);
    }
}

void YmSong::stop()
{
    mix.block = -1;
    paused = true;
    current_frame = 0;
}

void YmSong::release()
{
    loaded = false;
    paused = true;
    over = false;
    for (char **text : {&name, &author, &comment, &type_text, &player_text}) {
        free_vec(*text);
        *text = nullptr;
    }
    free_vec(image);
    image = nullptr;
    image_size = 0;
    frames = nullptr;
    for (uint32_t i = 0; drums && i < drum_count; ++i)
        free_vec(drums[i].data);
    free_vec(drums);
    drums = nullptr;
    drum_count = 0;
    free_vec(mix.samples);
    mix.samples = nullptr;
    mix.sample_ptr = nullptr;
    free_vec(mix.blocks);
    mix.blocks = nullptr;
    mix.block_count = 0;
    for (YmTrackerVoice &voice : tracker.voices)
        voice = {};
    // The next tune starts from nothing: no loop point, timing or attribute
    // of this one may carry over (a loop frame past the next tune's frames
    // would read outside them).
    song_kind = kKindYm2;
    frame_count = loop_frame = current_frame = 0;
    player_rate = attributes = frame_bytes = period_pos = 0;
    mix.repeat_left = 0;
    mix.block = -1;
    mix.sample_end = mix.step = mix.pos = 0;
    tracker.voice_count = tracker.samples_left = tracker.freq_shift = 0;
}

YmSong *YmSong_Create()
{
    void *memory = alloc_vec(sizeof(YmSong));
    return memory ? new (memory) YmSong() : nullptr;
}

void YmSong_Destroy(YmSong *song)
{
    if (!song)
        return;
    song->~YmSong();
    free_vec(song);
}

bool YmSong_LoadFile(YmSong *song, const char *path) { return song->load_from_file(path); }

bool YmSong_LoadMemory(YmSong *song, const uint8_t *image, size_t size) { return song->load_from_memory(image, size); }

size_t YmSong_Render(YmSong *song, int16_t *out, size_t n) { return song->render(out, n); }

void YmSong_GetInfo(const YmSong *song, YmSongInfo *info)
{
    if (!info)
        return;
    info->name = song->name;
    info->author = song->author;
    info->comment = song->comment;
    info->type_text = song->type_text;
    info->player_text = song->player_text;
    info->length_seconds = song->player_rate > 0 ? uint32_t(song->frame_count) / song->player_rate : 0;
}

void YmSong_SetLoop(YmSong *song, bool loop) { song->loop = loop; }

void YmSong_Play(YmSong *song) { song->paused = false; }

bool YmSong_IsSeekable(const YmSong *song) { return song->attributes & ATTR_SEEKABLE; }

uint64_t YmSong_GetPosition(const YmSong *song)
{
    if (!YmSong_IsSeekable(song) || song->frame_count <= 0 || song->player_rate == 0)
        return 0;
    return uint64_t(song->current_frame) * 1000 / song->player_rate;
}

uint64_t YmSong_Seek(YmSong *song, uint64_t ms)
{
    bool register_kind = song->song_kind >= kKindYm2 && song->song_kind <= kKindYm6;
    if (!YmSong_IsSeekable(song) || !(register_kind || song->song_kind == kKindTracker))
        return 0;
    song->over = false;
    uint64_t rate = song->player_rate;
    bool inside = song->frame_count > 0 && rate > 0 && ms < uint64_t(song->frame_count) * 1000 / rate;
    int32_t frame = inside ? static_cast<int32_t>(ms * rate / 1000) : 0;
    // A register tune's chip keeps what the frames before the target wrote,
    // so they are played unheard.
    if (register_kind)
        song->move_to_frame(frame);
    else
        song->current_frame = frame;
    return inside ? ms : 0;
}

int32_t YmSong_ReadRegister(const YmSong *song, int r) { return song->chip.readRegister(r); }

const char *YmSong_LastError(const YmSong *song) { return song->last_error; }

}  // namespace zb::ym
