// ZB_HVL: HivelyTracker and AHX tunes, opened by path and rendered at 44100
// Hz in interleaved stereo, 22050 frames (25 slots of 1/50 s) per decode,
// with sub-songs chosen by the player's message.
#include <cstdio>
#include <cstring>

#include "frame/library.h"
#include "frame/plugin.h"
#include "frame/stream.h"
#include "hvl_loader.h"
#include "hvl_parser.h"
#include "hvl_replayer.h"
#include "hvl_tables.h"

namespace {

using zb::hvl::HvlTune;

constexpr uint32_t kMinHostVersion = 8200;
constexpr uint32_t kRate = 44100;
constexpr uint32_t kBytesPerSecond = kRate * 2 * sizeof(int16_t);
constexpr uint32_t kBufferBytes = 2 * kBytesPerSecond;
constexpr int kSlotsPerDecode = 25;
constexpr uint32_t kMagicBytes = 11;  // the test looks for the magic this far in
constexpr int32_t kTuneEnded = -6;
constexpr uint32_t kAhxStereoMix = 38;

struct HvlPrivate {
    HvlTune *tune;
    uint32_t bytes_per_second;
    int16_t *samples;  // published at pcm_buffer
};

audio_player g_descriptor = zb::make_descriptor({
    .name = "HVL",
    .description = "HivelyTracker Song Player",
    .extensions = ".hvt",
    .pattern = nullptr,
    .flags = PLAYER_OPENS_PATH,
    .plugin_version = 10400,
    .credits = "ZB_HVL by the Zumbra plug-ins project",
});

// Whether "HVL" (or, unless `hvl_only`, "THX") occurs in the first
// `length` bytes, at most 11, read as text up to a NUL.
bool names_a_tune(const uint8_t *bytes, size_t length, bool hvl_only)
{
    char text[kMagicBytes + 1] = {};
    memcpy(text, bytes, length < kMagicBytes ? length : kMagicBytes);
    return strstr(text, "HVL") || (!hvl_only && strstr(text, "THX"));
}

uint32_t ZBPlug_TestPlayer(ZBPlugIFace *, const char *, const uint8_t *header, uint32_t header_len, uint32_t)
{
    if (!header)
        return 0;
    return names_a_tune(header, header_len, false) ? 1 : 0;
}

uint32_t ZBPlug_InitPlayer(ZBPlugIFace *self, Zumbra *block, uint32_t)
{
    HvlPrivate *record = zb::new_stream<HvlPrivate>(block);
    if (record)
        record->samples = static_cast<int16_t *>(IExec->AllocVec(kBufferBytes, MEMF_SHARED | MEMF_CLEAR));
    if (!record || !record->samples)
        return zb::fail_open(self, block);
    block->pcm_buffer = record->samples;
    block->pcm_right = block->pcm_buffer + 2;
    record->bytes_per_second = kBytesPerSecond;
    return 1;
}

// Whether the file's first 8 bytes name a HivelyTracker tune; a file that
// cannot be read counts as AHX, which the loader then refuses.
bool is_hivelytracker_file(const char *path)
{
    uint8_t magic[8] = {};
    size_t got = 0;
    if (FILE *file = fopen(path, "rb")) {
        got = fread(magic, 1, sizeof magic, file);
        fclose(file);
    }
    return names_a_tune(magic, got, true);
}

uint32_t ZBPlug_OpenPlayer(ZBPlugIFace *self, const char *path, Zumbra *block)
{
    auto *record = zb::stream_of<HvlPrivate>(block);
    if (!record || !path)
        return zb::fail_open(self, block);
    // The replayer's tables take longer to build than every other plug-in
    // takes to load: they are built with the first tune, once per process,
    // so that a player that never opens one does not pay for them.
    zb::hvl::HvlBuildTables();
    bool hivelytracker = is_hivelytracker_file(path);
    record->tune = zb::hvl::HvlSongLoad(path, kRate, zb::hvl::kDefaultStereo, IExec, IDOS);
    if (!record->tune)
        return zb::fail_open(self, block);
    HvlTune &tune = *record->tune;
    zb::hvl::HvlSubsongStart(tune, 0);
    // A tune has no artist, album or comment: those fields stay the
    // player's. Sub-song 1 is the main song and 2 to count + 1 the listed ones.
    zb::fill_block(block, {.frequency = kRate,
                           .channels = 2,
                           .stereo_mix = hivelytracker ? 0 : kAhxStereoMix,
                           .subsong = 1,
                           .subsong_count = static_cast<uint32_t>(tune.subsong_count) + 1,
                           .title = tune.name,
                           .artist = zb::kLeaveText,
                           .album = zb::kLeaveText,
                           .comment = zb::kLeaveText,
                           .genre = hivelytracker ? "HivelyTracker" : "AHX"});
    return 1;
}

// The call in which the tune ends returns its frames up to the end of that
// 1/50-s slot; the next call returns -6 until a sub-song starts.
int32_t ZBPlug_DecodeFramePlayer(ZBPlugIFace *, Zumbra *block, int16_t *)
{
    auto *record = zb::stream_of<HvlPrivate>(block);
    if (!record || !record->tune || !block->pcm_buffer)
        return 0;
    HvlTune &tune = *record->tune;
    if (tune.song_ended)
        return kTuneEnded;
    int16_t *out = block->pcm_buffer;
    uint32_t frames = 0;
    for (int slot = 0; slot < kSlotsPerDecode && !tune.song_ended; ++slot) {
        uint32_t written = zb::hvl::HvlRender(tune, out, out + 1, 2);
        out += written * 2;
        frames += written;
    }
    return static_cast<int32_t>(frames);
}

int32_t ZBPlug_SeekPlayer(ZBPlugIFace *, Zumbra *, uint32_t) { return -2; }

uint32_t ZBPlug_DoNotify(ZBPlugIFace *, Zumbra *block, uint32_t code, uint32_t value)
{
    if (!block || code != NOTIFY_SUBSONG)
        return 0;
    auto *record = zb::stream_of<HvlPrivate>(block);
    // Sub-song 0 does not exist and would index before the list.
    if (!record || !record->tune || value == 0 || value > static_cast<uint32_t>(record->tune->subsong_count) + 1)
        return 0;
    if (!zb::hvl::HvlSubsongStart(*record->tune, static_cast<int>(value - 1)))
        return 0;
    block->subsong = value;
    return 1;
}

void release_stream(HvlPrivate &record)
{
    zb::hvl::HvlSongFree(record.tune, IExec);
    IExec->FreeVec(record.samples);
}

const zb::ExtraLibrary kExtras[] = {
    {.name = "dos.library",
     .version = 50,
     .optional = false,
     .base = nullptr,
     .iface = reinterpret_cast<Interface **>(&IDOS)},
};

const zb::LibraryDefinition kDefinition = {
    .family = zb::Family::A,
    .extras = kExtras,
    .extra_count = 1,
    .record = zb::stream_record<HvlPrivate, release_stream>(),
    .ops =
        {
            .announce = zb::announce<g_descriptor, kMinHostVersion>,
            .init = ZBPlug_InitPlayer,
            .open = ZBPlug_OpenPlayer,
            .decode = ZBPlug_DecodeFramePlayer,
            .test = ZBPlug_TestPlayer,
            .seek = ZBPlug_SeekPlayer,
            .notify = ZBPlug_DoNotify,
        },
};

}  // namespace

ZB_PLUGIN_LIBRARY("ZB_HVL.zbplug", 51, 5, "11.9.2007", kDefinition);
