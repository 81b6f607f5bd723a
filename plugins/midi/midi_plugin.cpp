// ZB_MIDI: Standard MIDI files rendered by the patch-set synthesiser as
// 44100 Hz 16-bit stereo, half a second per call; the first text and
// copyright events as title and artist; seeking by milliseconds.
#include <cstdio>
#include <cstring>

#include "frame/library.h"
#include "frame/plugin.h"
#include "frame/stream.h"
#include "timidity.h"

namespace {

using namespace zb::midi;

constexpr uint32_t kMinHostVersion = 8200;
constexpr uint32_t kRate = 44100;
constexpr uint32_t kBytesPerCall = 88200;  // 22050 stereo frames
// How much of the header the test reads for the file marker.
constexpr uint32_t kTestBytes = 18;
// The configuration, relative to the player's current folder; the player's
// own folder is the second place looked in.
constexpr const char *kConfigPaths[] = {"plugins/data/timidity/timidity.cfg",
                                        "PROGDIR:plugins/data/timidity/timidity.cfg"};
constexpr MidSongOptions kSongOptions = {
    .rate = kRate, .format = MID_AUDIO_S16MSB, .channels = 2, .buffer_size = 22664};

struct midi_private {
    MidIStream *stream;
    MidSong *song;
    uint32_t bytes_per_call;
    int16_t *samples;  // published at pcm_buffer
};

audio_player g_descriptor = zb::make_descriptor({
    .name = "MIDI",
    .description = "MIDI File Player",
    .extensions = ".mid",
    .pattern = nullptr,
    .flags = PLAYER_OPENS_PATH | PLAYER_CAN_SEEK,
    .plugin_version = 10400,
    .credits = "The Zumbra plug-ins project\n\n Uses WildMidi under LGPL license.",
});

enum class Lookup { Found, Missing, NoMemory };

// The first configuration file found, as a path of the host. A place that
// could not be looked at for want of memory ends the search: the file may
// well be there.
Lookup find_config(char *path, int32_t size)
{
    for (const char *candidate : kConfigPaths) {
        DosLock *lock = IDOS->Lock(candidate, SHARED_LOCK);
        if (!lock && IDOS->IoErr() == ERROR_NO_FREE_STORE)
            return Lookup::NoMemory;
        if (!lock)
            continue;
        bool named = IDOS->NameFromLock(lock, path, size);
        IDOS->UnLock(lock);
        if (named)
            return Lookup::Found;
    }
    return Lookup::Missing;
}

// Where `candidate` was looked for, as the file system names it: its
// deepest folder that exists (PROGDIR: expanded, the letters as on disk),
// then the rest as written. The folders are the platform's path parts.
void name_on_disk(const char *candidate, char *name, int32_t size)
{
    char folder[256];
    snprintf(folder, sizeof folder, "%s", candidate);
    size_t end = static_cast<size_t>(IDOS->PathPart(folder) - folder);
    for (;;) {
        folder[end] = '\0';
        DosLock *lock = IDOS->Lock(*folder ? folder : ".", SHARED_LOCK);
        bool named = lock && IDOS->NameFromLock(lock, name, size);
        if (lock)
            IDOS->UnLock(lock);
        if (named) {
            size_t length = strlen(name);
            if (length && name[length - 1] == '/')
                --length;
            const char *rest = candidate + end + (candidate[end] == '/');
            snprintf(name + length, static_cast<size_t>(size) - length, "/%s", rest);
            return;
        }
        size_t outer = static_cast<size_t>(IDOS->PathPart(folder) - folder);
        if (outer == end)
            break;  // a volume, or the current folder
        end = outer;
    }
    snprintf(name, static_cast<size_t>(size), "%s", candidate);
}

void say_config_missing()
{
    char here[1024], progdir[1024];
    name_on_disk(kConfigPaths[0], here, sizeof here);
    name_on_disk(kConfigPaths[1], progdir, sizeof progdir);
    IExec->DebugPrintF("missing file timidity.cfg (looked for %s and %s)\n", zb::shown_name(here).c_str(),
                       zb::shown_name(progdir).c_str());
}

// The synthesiser starts from its configuration at every announcement; a
// player that is too old or a configuration that cannot be read gets
// nothing.
audio_player *ZBPlug_AnnouncePlayer(ZBPlugIFace *, uint32_t host_version)
{
    char config[1024];
    switch (find_config(config, sizeof config)) {
    case Lookup::Found:
        break;
    case Lookup::Missing:
        say_config_missing();
        return nullptr;
    case Lookup::NoMemory:
        IExec->DebugPrintF("not enough memory to look for timidity.cfg\n");
        return nullptr;
    }
    if (mid_init(config) < 0) {
        IExec->DebugPrintF("%s, or a patch file that it names, cannot be read\n", zb::shown_name(config).c_str());
        return nullptr;
    }
    return host_version >= kMinHostVersion ? &g_descriptor : nullptr;
}

// "MThd" within the first 18 header bytes, read as text up to the first NUL.
uint32_t ZBPlug_TestPlayer(ZBPlugIFace *, const char *, const uint8_t *header, uint32_t header_len, uint32_t)
{
    return zb::header_text_contains(header, header_len, kTestBytes, "MThd") ? 1 : 0;
}

uint32_t ZBPlug_InitPlayer(ZBPlugIFace *self, Zumbra *block, uint32_t)
{
    midi_private *record = zb::new_stream<midi_private>(block);
    if (!record || !zb::publish_sample_buffer(block, record->samples, kBytesPerCall, 2))
        return zb::fail_open(self, block);
    return 1;
}

uint32_t ZBPlug_OpenPlayer(ZBPlugIFace *self, const char *path, Zumbra *block)
{
    auto *record = zb::stream_to_open<midi_private>(block, path);
    if (!record)
        return zb::fail_open(self, block);
    record->bytes_per_call = kBytesPerCall;
    record->stream = mid_istream_open_file(path);
    record->song = record->stream ? mid_song_load(record->stream, &kSongOptions) : nullptr;
    if (!record->song) {
        if (mid_out_of_memory())
            IExec->DebugPrintF("not enough memory to load %s\n", zb::shown_name(path).c_str());
        return zb::fail_open(self, block);
    }
    uint32_t play_time_ms = mid_song_get_total_time(record->song);
    mid_song_set_volume(record->song, 100);
    mid_song_start(record->song);

    // The album and comment are not the format's: they stay as they were.
    zb::fill_block(block, {.frequency = kRate,
                           .channels = 2,
                           .play_time_ms = play_time_ms,
                           .stereo_mix = 0,
                           .subsong = 1,
                           .title = mid_song_get_meta(record->song, MID_SONG_TEXT),
                           .artist = mid_song_get_meta(record->song, MID_SONG_COPYRIGHT),
                           .album = zb::kLeaveText,
                           .comment = zb::kLeaveText,
                           .genre = "Midi"});
    return 1;
}

int32_t ZBPlug_DecodeFramePlayer(ZBPlugIFace *, Zumbra *block, int16_t *)
{
    auto *record = zb::stream_of<midi_private>(block);
    if (!record || !record->song || !block->pcm_buffer)
        return 0;
    size_t bytes = mid_song_read_wave(record->song, block->pcm_buffer, record->bytes_per_call);
    // Memory that runs out is no end of the song: the player hears of a
    // failure (a negative count), as from a decoder that fails.
    if (!bytes && mid_out_of_memory()) {
        IExec->DebugPrintF("not enough memory to render the song\n");
        return -1;
    }
    return static_cast<int32_t>(bytes / 4);
}

int32_t ZBPlug_SeekPlayer(ZBPlugIFace *, Zumbra *block, uint32_t seconds)
{
    auto *record = zb::stream_of<midi_private>(block);
    if (!record || !record->song)
        return -2;
    uint64_t ms = uint64_t{seconds} * 1000;
    mid_song_seek(record->song, ms > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ms));
    return static_cast<int32_t>(seconds);
}

void release_stream(midi_private &record)
{
    mid_istream_close(record.stream);
    mid_song_free(record.song);
    IExec->FreeVec(record.samples);
}

const zb::ExtraLibrary kExtras[] = {
    // The configuration is looked up through the platform's files.
    {"dos.library", 0, false, nullptr, reinterpret_cast<Interface **>(&IDOS)},
};

constexpr zb::LibraryDefinition kDefinition = {
    .family = zb::Family::A,
    .extras = kExtras,
    .extra_count = 1,
    .before_release = mid_exit,
    .record = zb::stream_record<midi_private, release_stream>(),
    .ops =
        {
            .announce = ZBPlug_AnnouncePlayer,
            .init = ZBPlug_InitPlayer,
            .open = ZBPlug_OpenPlayer,
            .decode = ZBPlug_DecodeFramePlayer,
            .test = ZBPlug_TestPlayer,
            .seek = ZBPlug_SeekPlayer,
            .notify = zb::store_subsong,
        },
};

}  // namespace

ZB_PLUGIN_LIBRARY("ZB_MIDI.zbplug", 51, 1, "31.12.2006", kDefinition);
