#include "timidity.h"

#include <wildmidi_lib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "frame/plugin.h"
#include "headroom/headroom.h"
#include "midi_texts.h"
#include "song_bytes.h"

namespace zb::midi {

namespace {

constexpr uint32_t kRate = 44100;
// The largest MIDI file read: far beyond any real song.
constexpr long kMaxFileBytes = 16 << 20;

// The synthesiser's state is the process's: started once, answered from
// then on, shut down at mid_exit.
//
// g_lock guards every WildMidi call, on any song: init and shutdown; open
// and close, which change what all songs share (the patch cache, the list
// of open songs); the master volume; and the per-song calls too (info,
// rendering, seeking), since rendering reads the shared patches and
// WildMidi promises nothing about calls from several threads. Streams on
// several threads thus render one at a time; a single stream pays one
// uncontended lock per call.
std::mutex g_lock;
enum class Started { No, Yes, Failed } g_started = Started::No;

thread_local bool t_out_of_memory = false;

// The synthesiser writes into memory it never checked it got, both while it
// loads a song's patches and while it renders: short of memory it dies of a
// signal. Each such call is made only while room for all it may take is
// there (headroom.h).
//
// A song's open loads the patches of every instrument it sounds, at most the
// whole patch set: Debian's freepats (33 MB of files) took 34 MB, opened by
// a song that sounds every General MIDI instrument and drum.
constexpr size_t kSongOpenBytes = size_t{40} << 20;
// Rendering goes through a work buffer of 32-bit samples, twice the bytes
// asked for, that the synthesiser allocates at every call; rendered a slice
// at a time, it stays small.
constexpr size_t kRenderBytesPerByte = 2;
constexpr uint32_t kSliceBytes = 16384;  // 4096 stereo frames
constexpr uint32_t kFrameBytes = 4;
// A seek renders this much before its target unheard (see mid_song_seek).
constexpr uint64_t kSeekLeadInFrames = kRate * 2;

}  // namespace

struct MidIStream {
    std::vector<uint8_t> bytes;
};

struct MidSong {
    // What the synthesiser was handed: it reads these bytes after its open
    // too, so they live until the handle is closed.
    std::vector<uint8_t> bytes;
    ::midi *handle;
    uint64_t total_samples;
    MidiTexts texts;
    bool past_end;  // sought past the end: nothing more to render
};

int mid_init(const char *config_file)
{
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_started == Started::No)
        g_started = WildMidi_Init(config_file, kRate, 0) == 0 ? Started::Yes : Started::Failed;
    return g_started == Started::Yes ? 0 : -1;
}

void mid_exit()
{
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_started == Started::Yes)
        WildMidi_Shutdown();
    g_started = Started::No;
}

MidIStream *mid_istream_open_file(const char *path)
{
    t_out_of_memory = false;
    FILE *file = fopen(path, "rb");
    if (!file) {
        t_out_of_memory = errno == ENOMEM;
        return nullptr;
    }
    MidIStream *stream = nullptr;
    long size = fseek(file, 0, SEEK_END) == 0 ? ftell(file) : -1;
    if (size > 0 && size <= kMaxFileBytes && fseek(file, 0, SEEK_SET) == 0) {
        try {
            stream = new MidIStream{std::vector<uint8_t>(static_cast<size_t>(size))};
        } catch (const std::bad_alloc &) {
            t_out_of_memory = true;
        }
        if (stream && fread(stream->bytes.data(), 1, stream->bytes.size(), file) != stream->bytes.size()) {
            delete stream;
            stream = nullptr;
        }
    }
    fclose(file);
    return stream;
}

void mid_istream_close(MidIStream *stream) { delete stream; }

MidSong *mid_song_load(MidIStream *stream, const MidSongOptions *options)
{
    t_out_of_memory = false;
    if (!stream || !options || options->rate != kRate || options->channels != 2 || options->format != MID_AUDIO_S16MSB)
        return nullptr;
    ::midi *handle = nullptr;
    try {
        std::vector<uint8_t> bytes = song_bytes(stream->bytes.data(), stream->bytes.size());
        if (bytes.empty())
            return nullptr;
        uint64_t total_samples = 0;
        {
            std::lock_guard<std::mutex> hold(g_lock);
            if (g_started != Started::Yes)
                return nullptr;
            t_out_of_memory = !headroom::available(kSongOpenBytes);
            if (t_out_of_memory)
                return nullptr;
            handle = WildMidi_OpenBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
            if (!handle)
                return nullptr;
            const _WM_Info *info = WildMidi_GetInfo(handle);
            total_samples = info ? info->approx_total_samples : 0;
        }
        // Moved, so the buffer the handle reads stays where it is.
        return new MidSong{std::move(bytes), handle, total_samples,
                           scan_texts(stream->bytes.data(), stream->bytes.size()), false};
    } catch (const std::bad_alloc &) {
        if (handle) {
            std::lock_guard<std::mutex> hold(g_lock);
            WildMidi_Close(handle);
        }
        t_out_of_memory = true;
        return nullptr;
    }
}

void mid_song_free(MidSong *song)
{
    if (!song)
        return;
    // The handle goes before the bytes it reads.
    {
        std::lock_guard<std::mutex> hold(g_lock);
        WildMidi_Close(song->handle);
    }
    delete song;
}

uint32_t mid_song_get_total_time(MidSong *song) { return zb::play_time_ms(song->total_samples, kRate); }

// The synthesiser's volume is its master volume (0 to 127, 100 its own
// default), the same for every song.
void mid_song_set_volume(MidSong *, int volume)
{
    std::lock_guard<std::mutex> hold(g_lock);
    WildMidi_MasterVolume(static_cast<uint8_t>(volume < 0 ? 0 : volume > 127 ? 127 : volume));
}

// A song renders from its start once it is loaded.
void mid_song_start(MidSong *) {}

const char *mid_song_get_meta(MidSong *song, int kind)
{
    const std::string *text = kind == MID_SONG_TEXT        ? &song->texts.text
                              : kind == MID_SONG_COPYRIGHT ? &song->texts.copyright
                                                           : nullptr;
    return text && !text->empty() ? text->c_str() : nullptr;
}

size_t mid_song_read_wave(MidSong *song, void *buffer, size_t size)
{
    if (song->past_end)
        return 0;
    // Whole stereo frames only.
    uint32_t bytes = static_cast<uint32_t>(size > UINT32_MAX ? UINT32_MAX : size) & ~3u;
    auto *out = static_cast<int8_t *>(buffer);
    uint32_t done = 0;
    t_out_of_memory = false;
    std::lock_guard<std::mutex> hold(g_lock);
    while (done < bytes) {
        uint32_t slice = std::min(bytes - done, kSliceBytes);
        t_out_of_memory = !headroom::available(size_t{slice} * kRenderBytesPerByte);
        if (t_out_of_memory)
            break;  // what was rendered goes out; the next call tries again
        int rendered = WildMidi_GetOutput(song->handle, out + done, slice);
        done += rendered > 0 ? static_cast<uint32_t>(rendered) : 0;
        if (rendered < static_cast<int>(slice))
            break;  // the song's end
    }
    return done;
}

void mid_song_seek(MidSong *song, uint32_t ms)
{
    // The synthesiser goes back to the start when asked for a place past the
    // end; the song ends instead.
    uint64_t target = sample_at(ms, kRate);
    song->past_end = target >= song->total_samples;
    if (song->past_end)
        return;
    // The synthesiser's own seek applies every event up to the place asked
    // (controllers, programs, tempo) but silences every note there, even one
    // that starts at that very sample. So it seeks a while before the target
    // and renders the rest unheard: the notes that start in that while, and
    // at the target, sound as in the whole decode.
    uint64_t lead_in = std::min(target, kSeekLeadInFrames);
    unsigned long position = static_cast<unsigned long>(target - lead_in);
    std::lock_guard<std::mutex> hold(g_lock);
    WildMidi_FastSeek(song->handle, &position);
    int8_t unheard[kSliceBytes];
    for (uint64_t left = lead_in * kFrameBytes; left > 0;) {
        auto slice = static_cast<uint32_t>(std::min<uint64_t>(left, sizeof unheard));
        if (!headroom::available(size_t{slice} * kRenderBytesPerByte)) {
            // Short of the memory to render: land on the target all the same.
            position = static_cast<unsigned long>(target);
            WildMidi_FastSeek(song->handle, &position);
            return;
        }
        WildMidi_GetOutput(song->handle, unheard, slice);
        left -= slice;
    }
}

bool mid_out_of_memory() { return t_out_of_memory; }

uint64_t sample_at(uint64_t ms, uint32_t rate) { return ms * rate / 1000; }

}  // namespace zb::midi
