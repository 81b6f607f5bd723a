// A plug-in for the tests of the frame and the player stand-in, built once
// per family. It plays "ZBTONE" files: a sine tone described by the header
//   0 "ZBTONE", 6 rate (u32 LE), 10 tone Hz (u32 LE), 14 length ms (u32 LE),
//   18 title (NUL-terminated, any length).
// A length of 0xFFFFFFFF is a tone without a play time that never ends.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame/library.h"
#include "frame/stream.h"

#ifndef STUB_FAMILY
#error "STUB_FAMILY must name the frame family"
#endif

namespace {

// The STUB_ macros come from the build, so one source gives a plug-in for each family. The choices
// made on kFamily below are fixed at compile time.
constexpr zb::Family kFamily = zb::Family::STUB_FAMILY;
constexpr uint32_t kFlags = STUB_FLAGS;
// The bits above the low eight are the open mode: flags of 0x200 give 2. The test function answers
// with it, and open refuses a block that carries another.
constexpr uint32_t kOpenMode = kFlags >> 8;
constexpr uint32_t kSliceFrames = 1024;
// 6 bytes of mark and three 4-byte numbers. The title begins right after them.
constexpr size_t kHeaderSize = 18;
constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kEndless = 0xFFFFFFFF;

audio_player g_descriptor = [] {
    audio_player d{};
    snprintf(d.name, sizeof d.name, "%s", STUB_NAME);
    snprintf(d.credits, sizeof d.credits, "frame test plug-in");
    snprintf(d.description, sizeof d.description, "Tone player (%s)", STUB_NAME);
    snprintf(d.extensions, sizeof d.extensions, ".zbtone");
    d.pattern = kFamily == zb::Family::A ? nullptr : "#?.zbtone";
    d.flags = kFlags;
    d.api_version = ZB_API_VERSION;
    d.plugin_version = 10000;
    return d;
}();

// The state of one open stream. Open refuses a zero rate, and decode and seek keep position at or
// below total_frames, so the subtraction in decode cannot wrap.
struct Tone {
    uint32_t rate;
    uint32_t tone_hz;
    uint64_t total_frames;
    uint64_t position;
    // The block's pcm_buffer points at this same memory, which release_stream frees once through
    // this field.
    int16_t *buffer;
};

// Read byte by byte, so the address needs no alignment and the host's byte order plays no part: 44
// AC 00 00 gives 44100. The top byte is widened before its shift because a value of 0x80 or more
// would not fit a signed int.
uint32_t read_u32(const uint8_t *at) { return at[0] | at[1] << 8 | at[2] << 16 | uint32_t{at[3]} << 24; }

// Family A takes the record and buffer at init, the others at open.
constexpr bool kAllocatesAtInit = kFamily == zb::Family::A;

audio_player *ZBPlug_AnnouncePlayer(ZBPlugIFace *, [[maybe_unused]] uint32_t host_version)
{
    constexpr uint32_t kMinHost = STUB_MIN_HOST;
    if constexpr (kMinHost == 0)
        return &g_descriptor;
    else
        return host_version >= kMinHost ? &g_descriptor : nullptr;
}

// Looks at the mark alone, so a file cut short after it is accepted here and refused in open.
uint32_t ZBPlug_TestPlayer(ZBPlugIFace *, const char *, const uint8_t *header, uint32_t header_len, uint32_t)
{
    if (!header || header_len < 6 || memcmp(header, "ZBTONE", 6) != 0)
        return 0;
    return kOpenMode;
}

// Frees nothing when it fails halfway. Both callers answer false by calling ClosePlayer.
bool allocate(Zumbra *block)
{
    Tone *tone = zb::new_stream<Tone>(block);
    if (!tone)
        return false;
    // Four bytes a frame, two channels of 16 bits: 4096 bytes for a slice. Decode must never write
    // more than kSliceFrames at a time.
    tone->buffer = static_cast<int16_t *>(IExec->AllocVec(kSliceFrames * 4, MEMF_PRIVATE));
    block->pcm_buffer = tone->buffer;
    return tone->buffer != nullptr;
}

uint32_t ZBPlug_InitPlayer(ZBPlugIFace *self, Zumbra *block, uint32_t)
{
    if (!allocate(block)) {
        self->ClosePlayer(self, block);
        return 0;
    }
    return 1;
}

// Reads the whole file by path: the C library in family A, dos otherwise.
bool read_file(const char *path, uint8_t *header, size_t size, char *title, size_t title_size)
{
    // The dos branch below writes no terminator. It reads at most title_size - 1 bytes, so the
    // zeros set here end the text.
    memset(title, 0, title_size);
    if (kFamily == zb::Family::A) {
        FILE *file = fopen(path, "rb");
        if (!file)
            return false;
        bool ok = fread(header, 1, size, file) == size;
        if (ok)
            title[fread(title, 1, title_size - 1, file)] = '\0';
        fclose(file);
        return ok;
    }
    DosFile *file = IDOS->Open(path, MODE_OLDFILE);
    if (!file)
        return false;
    bool ok = IDOS->Read(file, header, static_cast<int32_t>(size)) == static_cast<int32_t>(size);
    // Fewer bytes than asked for is normal, as titles are short. Only a negative count is an
    // error.
    if (ok && IDOS->Read(file, title, static_cast<int32_t>(title_size - 1)) < 0)
        ok = false;
    IDOS->Close(file);
    return ok;
}

// The header and title go into locals and are checked before the stream is touched. Each refusal
// calls ClosePlayer before it returns 0.
uint32_t ZBPlug_OpenPlayer(ZBPlugIFace *self, const char *path, Zumbra *block)
{
    if (block->open_mode != kOpenMode) {
        self->ClosePlayer(self, block);
        return 0;
    }
    uint8_t header[kHeaderSize];
    char title[512];
    bool ok;
    // Mode 2 takes the file from memory and does not look at the path. The other modes read it by
    // path.
    if (kOpenMode == 2) {
        ok = block->file_data && block->file_data_size >= kHeaderSize;
        if (ok) {
            memcpy(header, block->file_data, kHeaderSize);
            size_t rest = block->file_data_size - kHeaderSize;
            // At most 511 bytes of title are kept, which leaves room for the terminator. The size
            // check above keeps rest from wrapping below zero.
            rest = rest < sizeof title - 1 ? rest : sizeof title - 1;
            memcpy(title, block->file_data + kHeaderSize, rest);
            title[rest] = '\0';
        }
    } else {
        ok = read_file(path, header, kHeaderSize, title, sizeof title);
    }
    // ok has to come first, since header holds nothing after a failed read. A zero rate is refused
    // because decode divides by it.
    ok = ok && memcmp(header, "ZBTONE", 6) == 0 && read_u32(header + 6) != 0;
    if (ok && !kAllocatesAtInit)
        ok = allocate(block);
    if (!ok) {
        self->ClosePlayer(self, block);
        return 0;
    }
    auto *tone = zb::stream_of<Tone>(block);
    tone->rate = read_u32(header + 6);
    tone->tone_hz = read_u32(header + 10);
    bool endless = read_u32(header + 14) == kEndless;
    // Multiplied in 64 bits: 1500 ms at 44100 Hz give 66150 frames, but in 32 bits the product
    // would overflow from about 97 seconds on.
    tone->total_frames = endless ? UINT64_MAX : uint64_t{read_u32(header + 14)} * tone->rate / 1000;
    tone->position = 0;

    block->bytes_per_sample = 2;
    block->frequency = tone->rate;
    block->channel_count = 2;
    block->play_time_ms = endless ? 0 : read_u32(header + 14);
    block->bitrate_kbps = 0;
    block->pcm_right = tone->buffer + (kFamily == zb::Family::A ? 2 : 1);
    block->subsong_count = 0;
    block->subsong = kFamily == zb::Family::A ? 1 : 0;
    block->stereo_mix = kFamily == zb::Family::A ? 0 : 25;
    block->interleaved = 1;
    zb::copy_text(block->title, title);
    zb::copy_text(block->artist, "");
    zb::copy_text(block->album, "");
    zb::copy_text(block->comment, "");
    return 1;
}

// Writes into the stream's own buffer, not the one passed in, and returns the frames written. A
// tone of 2500 frames gives 1024, 1024, 452 and then 0 for the end.
int32_t ZBPlug_DecodeFramePlayer(ZBPlugIFace *, Zumbra *block, int16_t *)
{
    auto *tone = zb::stream_of<Tone>(block);
    if (!tone || tone->position >= tone->total_frames)
        return 0;
    uint64_t frames = tone->total_frames - tone->position;
    if (frames > kSliceFrames)
        frames = kSliceFrames;
    for (uint64_t i = 0; i < frames; ++i) {
        // Time is counted from the start of the stream, not of the slice, so the sine runs on
        // without a step between slices and is in phase after a seek.
        double t = static_cast<double>(tone->position + i) / tone->rate;
        auto value = static_cast<int16_t>(16384.0 * std::sin(2.0 * kPi * tone->tone_hz * t));
        tone->buffer[2 * i] = value;
        tone->buffer[2 * i + 1] = value;
    }
    tone->position += frames;
    return static_cast<int32_t>(frames);
}

int32_t ZBPlug_SeekPlayer(ZBPlugIFace *, Zumbra *block, uint32_t seconds)
{
    auto *tone = zb::stream_of<Tone>(block);
    if (!tone)
        return -2;
    uint64_t target = uint64_t{seconds} * tone->rate;
    // A seek to the exact end is allowed, and the next decode then returns 0. One beyond it
    // returns -2 and leaves the position as it was.
    if (target > tone->total_frames)
        return -2;
    tone->position = target;
    return static_cast<int32_t>(seconds);
}

uint32_t ZBPlug_DoNotify(ZBPlugIFace *, Zumbra *block, uint32_t code, uint32_t value)
{
    return zb::notify_subsong(block, code, value);
}

void release_stream(Tone &tone) { IExec->FreeVec(tone.buffer); }

Library *g_faad_base;
Interface *g_faad;
Library *g_asyncio_base;
Interface *g_asyncio;

// The extras of the A52 stub follow the AAC-like plug-in (a required
// decoder library), those of the B stub the RealAudio-like one (an optional
// asynchronous reader).
const zb::ExtraLibrary kExtras[] = {
    {"faad.library", 0, false, &g_faad_base, &g_faad},
    {"asyncio.library", 0, true, &g_asyncio_base, &g_asyncio},
};

// STUB_EXTRA_FIRST and STUB_EXTRA_COUNT cut a run out of kExtras: 0 and 1 give the faad entry, 1
// and 1 the asyncio entry. Init, seek and notify are null outside family A, where open does the
// allocation instead.
constexpr zb::LibraryDefinition kDefinition = {
    .family = kFamily,
    .extras = kExtras + STUB_EXTRA_FIRST,
    .extra_count = STUB_EXTRA_COUNT,
    .record = zb::stream_record<Tone, release_stream>(),
    .ops =
        {
            .announce = ZBPlug_AnnouncePlayer,
            .init = kAllocatesAtInit ? ZBPlug_InitPlayer : nullptr,
            .open = ZBPlug_OpenPlayer,
            .decode = ZBPlug_DecodeFramePlayer,
            .test = ZBPlug_TestPlayer,
            .seek = kFamily == zb::Family::A ? ZBPlug_SeekPlayer : nullptr,
            .notify = kFamily == zb::Family::A ? ZBPlug_DoNotify : nullptr,
        },
};

}  // namespace

// The name is joined from adjacent literals, so STUB_NAME must be a string literal.
ZB_PLUGIN_LIBRARY(STUB_NAME ".zbplug", STUB_VERSION, 1, "17.12.2026", kDefinition);
