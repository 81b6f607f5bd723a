// ZB_RA: RealAudio (".ra") and RealMedia (".rm") files, opened by path and
// recognised by extension. Each call collects one slice of codec frames of
// the first playable stream and decodes it with the 14.4, 28.8 or AC-3
// decoder. No seeking, no play time, no texts.
#include <algorithm>
#include <cstring>
#include <new>

#include "dnet.h"
#include "frame/library.h"
#include "frame/plugin.h"
#include "platform/asyncio.h"
#include "ra144.h"
#include "ra288.h"
#include "ra_container.h"

namespace {

using zb::ra::Codec;
using zb::ra::DnetDecoder;
using zb::ra::Ra144Decoder;
using zb::ra::Ra288Decoder;

constexpr uint32_t kMinHostVersion = 7600;
constexpr int32_t kAsyncBufferBytes = 16384;
constexpr uint32_t kOutputBytes = 24576;
constexpr uint32_t kOutputSamples = kOutputBytes / 2;
constexpr uint32_t kWorkPaddingBytes = 8;
// 14.4 and 28.8 slices: 72 frames, the 28.8 interleave block.
constexpr uint32_t kLpcSliceFrames = 72;

Library *g_asyncio_base;
Interface *g_asyncio;

AsyncIOIFace *asyncio() { return reinterpret_cast<AsyncIOIFace *>(g_asyncio); }

audio_player g_descriptor = zb::make_descriptor({
    .name = "RA",
    .description = "RealAudio Player",
    .extensions = ".ra,.ram,.rm",
    .pattern = "#?.(ra|ram|rm)",
    .flags = PLAYER_OPENS_PATH,
    .plugin_version = 10000,
    .credits = "The Zumbra plug-ins project; AC-3 by liba52",
});

struct RaPlayerData {
    void *handle;  // an AsyncFile when asyncio.library is there, else a DosFile
    bool async;
    zb::ra::ContainerReader reader;
    uint8_t *read_buffer;  // one slice of coded data
    uint8_t *work_buffer;  // the slice reordered (28.8) or byte-swapped (AC-3)
    Codec codec;
    uint32_t rate;
    uint32_t channels;  // of the delivered samples
    uint32_t frame_size;
    uint32_t read_size;  // bytes of one slice
    uint32_t carried;    // AC-3 bytes of the last slice that start the next one
    void *codec_state;
    int16_t *samples;  // published at pcm_buffer
};

int32_t async_read(void *handle, void *buffer, int32_t length)
{
    return asyncio()->ReadAsync(static_cast<AsyncFile *>(handle), buffer, length);
}

int32_t dos_read(void *handle, void *buffer, int32_t length)
{
    return IDOS->Read(static_cast<DosFile *>(handle), buffer, length);
}

uint32_t ZBPlug_TestPlayer(ZBPlugIFace *, const char *path, const uint8_t *, uint32_t, uint32_t)
{
    return zb::has_extension(path, "ra") || zb::has_extension(path, "ram") || zb::has_extension(path, "rm") ? 1 : 0;
}

// Decoder states come from the C library.
template <class Decoder>
Decoder *make_state()
{
    void *memory = INewlib->malloc(sizeof(Decoder));
    return memory ? new (memory) Decoder() : nullptr;
}

void free_state(RaPlayerData *record)
{
    if (!record->codec_state)
        return;
    if (record->codec == Codec::Dnet)
        static_cast<DnetDecoder *>(record->codec_state)->release();
    INewlib->free(record->codec_state);
    record->codec_state = nullptr;
}

// The slice and the decoder of the chosen stream; false when the stream's
// values are ones its codec cannot have.
bool prepare_codec(RaPlayerData *record, const zb::ra::StreamHeader &stream)
{
    if (stream.channels == 0 || stream.rate == 0)
        return false;
    record->codec = stream.codec;
    record->rate = stream.rate;
    record->frame_size = stream.frame_size;
    switch (stream.codec) {
    case Codec::Ra144:
        // 14.4 frames have one length, which some encoders leave out of a
        // version-4 header (a frame size of 0).
        if (record->frame_size == 0)
            record->frame_size = Ra144Decoder::kFrameBytes;
        // 14.4 and 28.8 are mono codecs, whatever the header says.
        record->channels = 1;
        record->read_size = kLpcSliceFrames * Ra144Decoder::kFrameBytes;
        record->codec_state = make_state<Ra144Decoder>();
        return record->frame_size == Ra144Decoder::kFrameBytes && record->codec_state;
    case Codec::Ra288:
        record->channels = 1;
        record->read_size = kLpcSliceFrames * Ra288Decoder::kFrameBytes;
        record->codec_state = make_state<Ra288Decoder>();
        return stream.frame_size == Ra288Decoder::kFrameBytes && record->codec_state;
    case Codec::Dnet: {
        if (stream.frame_size < DnetDecoder::kMinFrameBytes || stream.frame_size > DnetDecoder::kMaxFrameBytes)
            return false;
        // More than two channels are mixed down to stereo by the library.
        record->channels = stream.channels == 1 ? 1 : 2;
        uint32_t frames = kOutputSamples / (DnetDecoder::kSamplesPerChannel * record->channels);
        record->read_size = frames * stream.frame_size;
        auto *decoder = make_state<DnetDecoder>();
        record->codec_state = decoder;
        if (decoder && !decoder->init()) {
            // The library's set-up does nothing but allocate.
            IExec->DebugPrintF("not enough memory for the AC-3 decoder\n");
            return false;
        }
        return decoder != nullptr;
    }
    case Codec::None:
        break;
    }
    return false;
}

bool open_stream(const char *path, RaPlayerData *record)
{
    if (asyncio()) {
        record->async = true;
        record->handle = asyncio()->OpenAsync(path, MODE_READ, kAsyncBufferBytes);
        record->reader = zb::ra::ContainerReader({record->handle, async_read});
    } else {
        record->handle = IDOS->Open(path, MODE_OLDFILE);
        record->reader = zb::ra::ContainerReader({record->handle, dos_read});
    }
    if (!record->handle)
        return false;
    record->read_buffer = static_cast<uint8_t *>(IExec->AllocVec(zb::ra::kHeaderBufferBytes, MEMF_PRIVATE));
    if (!record->read_buffer)
        return false;
    zb::ra::StreamHeader stream = record->reader.read_header(record->read_buffer);
    if (stream.unplayed_fourcc[0])
        IExec->DebugPrintF("the codec \"%s\", where it plays 14.4, 28.8 and AC-3\n",
                           zb::shown_name(stream.unplayed_fourcc).c_str());
    if (!prepare_codec(record, stream))
        return false;
    if (record->read_size > zb::ra::kHeaderBufferBytes) {
        IExec->FreeVec(record->read_buffer);
        record->read_buffer = static_cast<uint8_t *>(IExec->AllocVec(record->read_size, MEMF_PRIVATE));
        if (!record->read_buffer)
            return false;
    }
    if (record->codec != Codec::Ra144) {
        record->work_buffer =
            static_cast<uint8_t *>(IExec->AllocVec(record->read_size + kWorkPaddingBytes, MEMF_PRIVATE | MEMF_CLEAR));
        if (!record->work_buffer)
            return false;
    }
    record->samples = static_cast<int16_t *>(IExec->AllocVec(kOutputBytes, MEMF_PRIVATE));
    return record->samples != nullptr;
}

uint32_t ZBPlug_OpenPlayer(ZBPlugIFace *self, const char *path, Zumbra *block)
{
    if (block->open_mode != 1)
        return 0;
    RaPlayerData *record = zb::new_stream<RaPlayerData>(block);
    if (record)
        new (record) RaPlayerData{};
    block->pcm_buffer = nullptr;
    if (!record || !path || !open_stream(path, record))
        return zb::fail_open(self, block);
    block->pcm_buffer = record->samples;
    block->pcm_right = block->pcm_buffer + 1;
    zb::fill_block(block, {.frequency = record->rate, .channels = record->channels});
    return 1;
}

// 14.4 and 28.8: the whole frames of one slice; a cut last slice gives the
// frames that arrived.
uint32_t decode_lpc_slice(RaPlayerData *record, int16_t *output)
{
    // Bytes short of a frame before the end (a packet cut to less) say nothing.
    uint32_t n;
    do {
        n = record->reader.read_packets(record->read_buffer, record->read_size);
    } while (n > 0 && n < record->frame_size);
    uint32_t frames = n / record->frame_size;
    if (record->codec == Codec::Ra144) {
        auto *decoder = static_cast<Ra144Decoder *>(record->codec_state);
        for (uint32_t i = 0; i < frames; ++i)
            decoder->decode(record->read_buffer + i * record->frame_size, output + i * Ra144Decoder::kFrameSamples);
        return frames * Ra144Decoder::kFrameSamples;
    }
    auto *decoder = static_cast<Ra288Decoder *>(record->codec_state);
    Ra288Decoder::deinterleave(record->read_buffer, record->work_buffer, frames * record->frame_size);
    for (uint32_t i = 0; i < frames; ++i)
        decoder->decode(record->work_buffer + i * record->frame_size, output + i * Ra288Decoder::kFrameSamples);
    return frames * Ra288Decoder::kFrameSamples;
}

// AC-3: frames are walked by their own length; the bytes of a frame cut by
// the slice's end, and frames beyond what the output holds, start the next
// slice. Slices without a playable frame are passed over until the data
// ends.
uint32_t decode_dnet_slice(RaPlayerData *record, int16_t *output)
{
    auto *decoder = static_cast<DnetDecoder *>(record->codec_state);
    uint32_t max_frames = kOutputSamples / (DnetDecoder::kSamplesPerChannel * record->channels);
    for (;;) {
        uint32_t carried = record->carried;
        uint32_t got = record->reader.read_packets(record->read_buffer + carried, record->read_size - carried);
        uint32_t n = carried + got;
        if (n == 0)
            return 0;
        DnetDecoder::swap_bytes(record->read_buffer, record->work_buffer, n);
        DnetDecoder::Walk walk =
            decoder->decode_frames(record->work_buffer, n, max_frames, record->channels, output, record->rate);
        // A frame longer than a whole slice can never arrive: passed over.
        if (walk.consumed == 0 && n == record->read_size)
            walk.consumed = 2;
        record->carried = n - walk.consumed;
        memmove(record->read_buffer, record->read_buffer + walk.consumed, record->carried);
        if (walk.samples > 0)
            return walk.samples;
        if (got == 0 && walk.consumed == 0)
            return 0;
    }
}

int32_t ZBPlug_DecodeFramePlayer(ZBPlugIFace *, Zumbra *block, int16_t *)
{
    auto *record = zb::stream_of<RaPlayerData>(block);
    if (!record)
        return 0;
    uint32_t samples = record->codec == Codec::Dnet ? decode_dnet_slice(record, block->pcm_buffer)
                                                    : decode_lpc_slice(record, block->pcm_buffer);
    block->frequency = record->rate;
    return static_cast<int32_t>(samples / record->channels);
}

void release_stream(RaPlayerData &record)
{
    free_state(&record);
    IExec->FreeVec(record.work_buffer);
    IExec->FreeVec(record.read_buffer);
    if (record.handle && record.async)
        asyncio()->CloseAsync(static_cast<AsyncFile *>(record.handle));
    else if (record.handle)
        IDOS->Close(static_cast<DosFile *>(record.handle));
    IExec->FreeVec(record.samples);
}

const zb::ExtraLibrary kExtras[] = {{"asyncio.library", 0, true, &g_asyncio_base, &g_asyncio}};

constexpr zb::LibraryDefinition kDefinition = {
    .family = zb::Family::B,
    .extras = kExtras,
    .extra_count = 1,
    .record = zb::stream_record<RaPlayerData, release_stream>(),
    .ops =
        {
            .announce = zb::announce<g_descriptor, kMinHostVersion>,
            .open = ZBPlug_OpenPlayer,
            .decode = ZBPlug_DecodeFramePlayer,
            .test = ZBPlug_TestPlayer,
        },
};

}  // namespace

ZB_PLUGIN_LIBRARY("ZB_RA.zbplug", 1, 1, "21.11.2007", kDefinition);
