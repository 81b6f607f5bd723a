// ZB_DT: any sound the platform's sound datatypes read, from the file image.
// The samples arrive as two channel buffers: the left (or only) channel in
// pcm_buffer, the right one in pcm_right.
#include <algorithm>

#include "coding/frame_conversion.h"
#include "frame/library.h"
#include "frame/plugin.h"
#include "frame/stream.h"
#include "platform/datatypes.h"

namespace {

constexpr uint32_t kMinHostVersion = 7600;
constexpr uint32_t kSamplesPerCall = 16384;
constexpr uint32_t kBufferBytes = 32770;
constexpr uint32_t kDefaultRate = 44100;

audio_player_ext g_descriptor = {
    .base = zb::make_descriptor({
        .name = "Datatype",
        .description = "Sound Datatypes Player",
        .extensions = "",
        .pattern = nullptr,
        .flags = PLAYER_NEEDS_IMAGE | PLAYER_CAN_SEEK,
        .plugin_version = 10300,
        .api_version = ZB_API_VERSION_EXT,
    }),
    .extra1 = 0,
    .extra2 = 0x81000000,
};

struct dt_private {
    Object *object;
    const int8_t *left;      // the left or only channel, the object's
    const int8_t *right;     // NULL for one channel
    uint32_t length;         // samples per channel
    uint32_t position;       // next sample to deliver
    int16_t *left_samples;   // published at pcm_buffer
    int16_t *right_samples;  // published at pcm_right
};

DataTypesIFace *datatypes() { return reinterpret_cast<DataTypesIFace *>(IDataTypes); }

uint32_t ZBPlug_TestPlayer(ZBPlugIFace *, const char *, const uint8_t *header, uint32_t header_len, uint32_t)
{
    if (!header || !datatypes())
        return 0;
    DataType *type = datatypes()->ObtainDataType(DTST_MEMORY, nullptr, DTA_SourceAddress, header, DTA_SourceSize,
                                                 header_len, TAG_DONE);
    if (!type)
        return 0;
    bool sound = type->dtn_Header->dth_GroupID == GID_SOUND;
    datatypes()->ReleaseDataType(type);
    return sound ? 2 : 0;
}

uint32_t ZBPlug_InitPlayer(ZBPlugIFace *self, Zumbra *block, uint32_t)
{
    dt_private *record = zb::new_stream<dt_private>(block);
    if (record) {
        record->left_samples = static_cast<int16_t *>(IExec->AllocVec(kBufferBytes, MEMF_PRIVATE | MEMF_CLEAR));
        record->right_samples = static_cast<int16_t *>(IExec->AllocVec(kBufferBytes, MEMF_PRIVATE | MEMF_CLEAR));
    }
    if (!record || !record->left_samples || !record->right_samples)
        return zb::fail_open(self, block);
    block->pcm_buffer = record->left_samples;
    block->pcm_right = record->right_samples;
    return 1;
}

// What the object tells; every value starts cleared, so an attribute the
// object lacks reads as absent.
struct SoundAttributes {
    uintptr_t name = 0, author = 0, annotation = 0;
    uintptr_t period = 0, voice = 0;
    uintptr_t left = 0, right = 0, mono = 0;
    uintptr_t length = 0;
};

uint32_t ZBPlug_OpenPlayer(ZBPlugIFace *self, const char *, Zumbra *block)
{
    auto *record = zb::stream_of<dt_private>(block);
    if (block->open_mode != 2 || !record || !datatypes())
        return zb::fail_open(self, block);
    // `interleaved` stays as the player set it. Until the object tells more:
    // one channel at the default rate, no texts.
    zb::StreamInfo info = {
        .frequency = kDefaultRate, .channels = 1, .leave_interleaved = true, .stereo_mix = 50, .genre = ""};
    zb::fill_block(block, info);
    record->object = datatypes()->NewDTObject(nullptr, DTA_SourceType, DTST_MEMORY, DTA_SourceAddress, block->file_data,
                                              DTA_SourceSize, block->file_data_size, DTA_GroupID, GID_SOUND,
                                              SDTA_Volume, 64, SDTA_Cycles, 1, TAG_DONE);
    if (!record->object)
        return zb::fail_open(self, block);

    SoundAttributes a;
    uint32_t obtained = datatypes()->GetDTAttrs(record->object, DTA_ObjName, &a.name, DTA_ObjAuthor, &a.author,
                                                DTA_ObjAnnotation, &a.annotation, SDTA_ReplayPeriod, &a.period,
                                                SDTA_VoiceHeader, &a.voice, SDTA_LeftSample, &a.left, SDTA_RightSample,
                                                &a.right, SDTA_Sample, &a.mono, SDTA_SampleLength, &a.length, TAG_DONE);
    if (obtained == 0)
        return 1;  // nothing to play: the first decode ends the stream

    info.title = reinterpret_cast<const char *>(a.name);
    info.artist = reinterpret_cast<const char *>(a.author);
    info.comment = reinterpret_cast<const char *>(a.annotation);
    record->position = 0;
    record->length = static_cast<uint32_t>(a.length);
    if (a.left && a.right) {
        record->left = reinterpret_cast<const int8_t *>(a.left);
        record->right = reinterpret_cast<const int8_t *>(a.right);
        info.channels = 2;
        info.stereo_mix = 0;
    } else {
        record->left = reinterpret_cast<const int8_t *>(a.mono);
    }
    // No samples to read, or a rate that leaves nothing to play them at.
    if (!record->left && record->length > 0)
        return zb::fail_open(self, block);
    if (a.voice) {
        info.frequency = reinterpret_cast<const VoiceHeader *>(a.voice)->vh_SamplesPerSec / info.channels;
        if (info.frequency == 0)
            return zb::fail_open(self, block);
    }
    if (a.period) {
        auto *period = reinterpret_cast<const TimeVal *>(a.period);
        if (period->Seconds != 0xFFFFFFFFu)
            info.play_time_ms = static_cast<uint32_t>(
                std::min<uint64_t>(uint64_t{period->Seconds} * 1000 + period->Microseconds / 1000, UINT32_MAX));
    }
    zb::fill_block(block, info);
    return 1;
}

int32_t ZBPlug_DecodeFramePlayer(ZBPlugIFace *, Zumbra *block, int16_t *)
{
    auto *record = zb::stream_of<dt_private>(block);
    if (!record || !record->left || !block->pcm_buffer)
        return 0;
    uint32_t n = std::min(record->length - record->position, kSamplesPerCall);
    if (n == 0)
        return 0;
    zb::coding::signed8_to_16bit(record->left + record->position, n, block->pcm_buffer);
    if (block->channel_count == 2)
        zb::coding::signed8_to_16bit(record->right + record->position, n, block->pcm_right);
    record->position += n;
    // A stereo call counts pairs of frames, at the halved rate it reports:
    // an odd last frame is paired with one of silence, so that it is heard.
    // The buffers hold one sample more than a call's 16384 for it.
    if (block->channel_count == 2 && n % 2 != 0) {
        block->pcm_buffer[n] = 0;
        block->pcm_right[n] = 0;
        ++n;
    }
    return static_cast<int32_t>(n / block->channel_count);
}

// The sound's own rate is frequency x channels.
int32_t ZBPlug_SeekPlayer(ZBPlugIFace *, Zumbra *block, uint32_t seconds)
{
    auto *record = zb::stream_of<dt_private>(block);
    if (!record)
        return static_cast<int32_t>(seconds);
    uint64_t target = uint64_t{seconds} * block->frequency * block->channel_count;
    record->position = static_cast<uint32_t>(std::min<uint64_t>(target, record->length));
    return static_cast<int32_t>(seconds);
}

void release_stream(dt_private &record)
{
    if (record.object)
        datatypes()->DisposeDTObject(record.object);
    IExec->FreeVec(record.left_samples);
    IExec->FreeVec(record.right_samples);
}

constexpr zb::LibraryDefinition kDefinition = {
    .family = zb::Family::C,
    .record = zb::stream_record<dt_private, release_stream>(),
    .ops =
        {
            .announce = zb::announce<g_descriptor, kMinHostVersion>,
            .init = ZBPlug_InitPlayer,
            .open = ZBPlug_OpenPlayer,
            .decode = ZBPlug_DecodeFramePlayer,
            .test = ZBPlug_TestPlayer,
            .seek = ZBPlug_SeekPlayer,
        },
};

}  // namespace

ZB_PLUGIN_LIBRARY("ZB_DT.zbplug", 1, 3, "28.12.2006", kDefinition);
