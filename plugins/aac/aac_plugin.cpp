// ZB_AAC: AAC audio in MP4/M4A files, opened by path. The MP4 reader finds
// the first track whose configuration the platform's AAC decoder accepts;
// each decode call fills the 64 KiB buffer with whole decoded frames.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "frame/library.h"
#include "frame/plugin.h"
#include "mp4_reader.h"
#include "platform/faad.h"

namespace {

using namespace zb::aac;

constexpr uint32_t kBufferBytes = 65536;
constexpr uint32_t kBufferValues = kBufferBytes / sizeof(int16_t);
constexpr uint32_t kDefaultRate = 44100;
// Samples one call may try: far more than the 16 frames it needs, and a
// bound on a run of frames that do not decode.
constexpr uint32_t kMaxSamplesPerCall = 64;
constexpr const char *kTagNames[5] = {"title", "artist", "album", "comment", "genre"};

// The WAVE speaker (channel-mask bit) of each channel position the decoder
// reports; 0 for a position it does not know.
constexpr uint32_t kSpeakerOfPosition[] = {
    0,      // unknown
    0x4,    // front centre
    0x1,    // front left
    0x2,    // front right
    0x200,  // side left
    0x400,  // side right
    0x10,   // back left
    0x20,   // back right
    0x100,  // back centre
    0x8,    // low frequency
};

Library *g_faad_base;
FaadIFace *IFaad;

audio_player g_descriptor = zb::make_descriptor({
    .name = "AAC",
    .description = "Player for AAC/M4A",
    .extensions = ".m4a",
    .pattern = nullptr,
    .flags = PLAYER_OPENS_PATH | PLAYER_CAN_SEEK,
    .plugin_version = 10400,
    .credits = "The Zumbra plug-ins project\nNeeds faad.library 2.1 or later\n"
               "Code from FAAD2 is copyright (c) Nero AG, www.nero.com",
});

struct aac_private {
    FILE *file;
    MP4Reader *reader;
    MP4Callbacks *callbacks;
    int16_t track;
    uint32_t rate;
    uint8_t channels;
    // Where each channel plays, as the first decodable frame said; a frame
    // that places its channels otherwise is not played.
    uint8_t positions[FAAD_MAX_CHANNELS];
    int32_t sample_count;
    int32_t next;  // the next sample to decode; -1 once the stream ended
    FaadHandle decoder;
    FaadFrameInfo frame_info;
    char *texts[5];  // title, artist, album, comment, genre
    // Decoded samples that open the next call: the frame that did not fit
    // the last call's buffer, the frame decoded at open, or the part of a
    // frame after a seek's target. It points into the decoder's output,
    // which stays valid until the next decode; a frame is never decoded
    // twice, as the decoder's overlap would be taken twice.
    const int16_t *pending;
    uint32_t pending_values;
    int16_t *samples;  // published at pcm_buffer
};

int32_t read_file(void *user, void *buffer, uint32_t length)
{
    return static_cast<int32_t>(fread(buffer, 1, length, static_cast<FILE *>(user)));
}

int32_t seek_file(void *user, uint64_t position)
{
    return fseeko(static_cast<FILE *>(user), static_cast<off_t>(position), SEEK_SET);
}

uint32_t ZBPlug_TestPlayer(ZBPlugIFace *, const char *, const uint8_t *header, uint32_t header_len, uint32_t)
{
    return header && header_len >= 8 && memcmp(header + 4, "ftyp", 4) == 0 ? 1 : 0;
}

uint32_t ZBPlug_InitPlayer(ZBPlugIFace *self, Zumbra *block, uint32_t)
{
    aac_private *record = zb::new_stream<aac_private>(block);
    if (record)
        record->samples = static_cast<int16_t *>(IExec->AllocVec(kBufferBytes, MEMF_SHARED | MEMF_CLEAR));
    if (!record || !record->samples)
        return zb::fail_open(self, block);
    block->pcm_buffer = record->samples;
    block->pcm_right = block->pcm_buffer + 4;
    return 1;
}

// The first track whose configuration the decoder accepts, or -1.
int32_t choose_track(MP4Reader *reader)
{
    for (int32_t i = 0; i < mp4reader_track_count(reader); ++i) {
        uint8_t *config;
        uint32_t length;
        mp4reader_decoder_config(reader, i, &config, &length);
        FaadAudioSpecificConfig info;
        bool accepted = config && IFaad->NeAACDecAudioSpecificConfig(config, length, &info) >= 0;
        IExec->FreeVec(config);
        if (accepted)
            return i;
    }
    return -1;
}

void say_out_of_memory(const char *path)
{
    IExec->DebugPrintF("not enough memory to decode %s\n", zb::shown_name(path).c_str());
}

bool start_decoder(aac_private &record, const char *path)
{
    uint8_t *config;
    uint32_t length;
    mp4reader_decoder_config(record.reader, record.track, &config, &length);
    record.decoder = config ? IFaad->NeAACDecOpen() : nullptr;
    if (!record.decoder) {
        if (config)
            say_out_of_memory(path);
        IExec->FreeVec(config);
        return false;
    }
    FaadConfiguration *settings = IFaad->NeAACDecGetCurrentConfiguration(record.decoder);
    settings->outputFormat = FAAD_FMT_16BIT;
    IFaad->NeAACDecSetConfiguration(record.decoder, settings);
    int8_t result = IFaad->NeAACDecInit2(record.decoder, config, length, &record.rate, &record.channels);
    IExec->FreeVec(config);
    return result >= 0 && record.channels > 0;
}

bool out_of_memory(const aac_private &record) { return record.frame_info.error == FAAD_ERROR_NO_MEMORY; }

// Reads and decodes sample `index`: false when it cannot be read or the
// decoder had no memory to decode it (out_of_memory); else
// `values` holds the decoded frame (frame_info.samples values), or null when
// the sample does not decode, is larger than the buffer or carries another
// channel count or other channel positions than the stream's (any while
// the count is still 0).
bool decode_sample(aac_private &record, int32_t index, const int16_t *&values)
{
    uint8_t *bytes;
    uint32_t length;
    if (!mp4reader_read_sample(record.reader, record.track, index, &bytes, &length))
        return false;
    values = static_cast<const int16_t *>(IFaad->NeAACDecDecode(record.decoder, &record.frame_info, bytes, length));
    IExec->FreeVec(bytes);
    const FaadFrameInfo &info = record.frame_info;
    if (info.error == FAAD_ERROR_NO_MEMORY)
        return false;
    bool channels_fit = info.channels != 0 && info.channels <= FAAD_MAX_CHANNELS &&
                        (record.channels == 0 || (info.channels == record.channels &&
                                                  memcmp(info.channel_position, record.positions, info.channels) == 0));
    if (info.error || !channels_fit || info.samples > kBufferValues)
        values = nullptr;
    return true;
}

// Keeps `values` (frame_info.samples of them) for the next decode call, from
// sample frame `skipped` on.
void hold(aac_private &record, const int16_t *values, uint64_t skipped)
{
    uint64_t skipped_values = skipped * record.channels;
    record.pending_values = 0;
    if (skipped_values < record.frame_info.samples) {
        record.pending = values + skipped_values;
        record.pending_values = record.frame_info.samples - static_cast<uint32_t>(skipped_values);
    }
}

// The channel count and positions are the first decodable frame's: for a
// 7.1 configuration the decoder's set-up reports 7 channels while every
// frame carries 8, and a configuration that a program config element
// describes places its channels as that element says. What that frame
// delivered waits for the first decode call. When none of the
// first samples decodes, the stream keeps the set-up's count and has ended,
// as the first decode call would have found.
void take_channels_from_first_frame(aac_private &record)
{
    uint8_t set_up = record.channels;
    record.channels = 0;
    for (uint32_t tried = 0; tried < kMaxSamplesPerCall && record.next < record.sample_count; ++tried) {
        const int16_t *values;
        if (!decode_sample(record, record.next++, values))
            break;
        if (values) {
            record.channels = record.frame_info.channels;
            memcpy(record.positions, record.frame_info.channel_position, sizeof record.positions);
            hold(record, values, 0);
            return;
        }
    }
    record.channels = set_up;
    record.next = -1;
}

uint32_t ZBPlug_OpenPlayer(ZBPlugIFace *self, const char *path, Zumbra *block)
{
    auto *record = zb::stream_of<aac_private>(block);
    if (!record || block->open_mode != 1)
        return 0;
    record->file = path ? fopen(path, "rb") : nullptr;
    if (!record->file)
        return zb::fail_open(self, block);
    record->rate = kDefaultRate;
    record->callbacks = static_cast<MP4Callbacks *>(IExec->AllocVec(sizeof(MP4Callbacks), MEMF_SHARED | MEMF_CLEAR));
    if (!record->callbacks)
        return zb::fail_open(self, block);
    record->callbacks->read = read_file;
    record->callbacks->seek = seek_file;
    record->callbacks->user = record->file;
    record->reader = mp4reader_open(record->callbacks);
    int32_t track = record->reader ? choose_track(record->reader) : -1;
    if (track < 0) {
        if (record->reader)
            IExec->DebugPrintF("no AAC track that the decoder takes (ALAC and the other codings in MP4 are not "
                               "played)\n");
        return zb::fail_open(self, block);
    }
    record->track = static_cast<int16_t>(track);
    if (!start_decoder(*record, path))
        return zb::fail_open(self, block);
    record->sample_count = mp4reader_sample_count(record->reader, track);
    record->next = 0;
    take_channels_from_first_frame(*record);
    if (out_of_memory(*record)) {
        say_out_of_memory(path);
        return zb::fail_open(self, block);
    }

    for (int i = 0; i < 5; ++i)
        mp4reader_get_tag(record->reader, kTagNames[i], &record->texts[i]);
    uint32_t timescale = mp4reader_timescale(record->reader, track);
    uint64_t seconds = timescale ? mp4reader_track_duration(record->reader, track) / timescale : 0;
    zb::fill_block(block, {.frequency = record->rate,
                           .channels = record->channels,
                           .play_time_ms = static_cast<uint32_t>(std::min<uint64_t>(seconds, UINT32_MAX / 1000) * 1000),
                           .bitrate_kbps = mp4reader_avg_bitrate(record->reader, track) / 1000,
                           .stereo_mix = 0,
                           .subsong = 1,
                           .title = record->texts[0],
                           .artist = record->texts[1],
                           .album = record->texts[2],
                           .comment = record->texts[3],
                           .genre = record->texts[4] ? record->texts[4] : ""});
    return 1;
}

// Whole frames until the buffer is full or the next frame does not fit,
// which then waits, decoded, for the next call. A sample that cannot be read
// ends the stream after what this call decoded; one that does not decode is
// skipped, and a call that finds nothing but such samples ends the stream.
int32_t ZBPlug_DecodeFramePlayer(ZBPlugIFace *, Zumbra *block, int16_t *)
{
    auto *record = zb::stream_of<aac_private>(block);
    if (!record || !record->decoder)
        return 0;
    if (record->next == record->sample_count && record->pending_values == 0)
        record->next = -1;
    if (record->next < 0 || record->next > record->sample_count)
        return 0;
    uint32_t written = record->pending_values;
    if (written)
        memcpy(block->pcm_buffer, record->pending, written * sizeof(int16_t));
    record->pending_values = 0;
    uint32_t tried = 0;
    while (written < kBufferValues && record->next < record->sample_count) {
        if (++tried > kMaxSamplesPerCall) {
            if (written == 0)
                record->next = -1;
            break;
        }
        const int16_t *values;
        if (!decode_sample(*record, record->next, values)) {
            record->next = -1;
            // Memory that runs out is no end of the stream: the player hears
            // of a failure.
            if (out_of_memory(*record)) {
                IExec->DebugPrintF("not enough memory to decode on\n");
                return -1;
            }
            break;
        }
        ++record->next;
        if (!values)
            continue;
        uint32_t n = record->frame_info.samples;
        if (written + n > kBufferValues) {
            hold(*record, values, 0);
            break;
        }
        memcpy(block->pcm_buffer + written, values, n * sizeof(int16_t));
        written += n;
    }
    return static_cast<int32_t>(written / record->channels);
}

// In a straight decode, decoding sample j + 1 delivers the time that sample
// j plays (the decoder's first frame only fills its overlap). So the seek
// decodes the sample that plays at the target, whose output is dropped, and
// the one after it, and keeps that one's output from the target on: the
// stream continues exactly as the straight decode does at seconds x rate.
// A target in the last sample or past the end ends the stream. A seek that
// cannot land there fails: without a decoder, when a sample cannot be read
// (the stream has ended, as a decode call ends it) or when one does not
// decode (the stream goes on after them).
int32_t ZBPlug_SeekPlayer(ZBPlugIFace *, Zumbra *block, uint32_t seconds)
{
    constexpr int32_t kSeekFailed = -2;
    auto *record = zb::stream_of<aac_private>(block);
    if (!record || !record->decoder)
        return kSeekFailed;
    uint32_t timescale = mp4reader_timescale(record->reader, record->track);
    uint64_t target = uint64_t{seconds} * timescale;
    uint64_t start;
    record->next = mp4reader_sample_at(record->reader, record->track, target, &start);
    record->pending_values = 0;
    if (record->next >= record->sample_count - 1) {
        record->next = record->sample_count;
        return static_cast<int32_t>(seconds);
    }
    IFaad->NeAACDecPostSeekReset(record->decoder, record->next);
    const int16_t *dropped, *kept;
    if (!decode_sample(*record, record->next, dropped) || !decode_sample(*record, record->next + 1, kept)) {
        record->next = -1;
        return kSeekFailed;
    }
    record->next += 2;
    if (!dropped || !kept)
        return kSeekFailed;
    hold(*record, kept, timescale ? (target - start) * record->rate / timescale : 0);
    return static_cast<int32_t>(seconds);
}

// The sub-song message, and the player stand-in's question for the speaker
// of a channel, which is where the decoder places it.
uint32_t ZBPlug_DoNotify(ZBPlugIFace *self, Zumbra *block, uint32_t code, uint32_t value)
{
    if (code != NOTIFY_CHANNEL_SPEAKER)
        return zb::store_subsong(self, block, code, value);
    auto *record = block ? zb::stream_of<aac_private>(block) : nullptr;
    if (!record || value >= record->channels)
        return 0;
    uint8_t position = record->positions[value];
    return position < std::size(kSpeakerOfPosition) ? kSpeakerOfPosition[position] : 0;
}

void release_stream(aac_private &record)
{
    mp4reader_close(record.reader);
    IFaad->NeAACDecClose(record.decoder);
    IExec->FreeVec(record.callbacks);
    if (record.file)
        fclose(record.file);
    for (char *text : record.texts)
        IExec->FreeVec(text);
    IExec->FreeVec(record.samples);
}

const zb::ExtraLibrary kExtras[] = {
    {"faad.library", 2, false, &g_faad_base, reinterpret_cast<Interface **>(&IFaad)},
};

constexpr zb::LibraryDefinition kDefinition = {
    .family = zb::Family::A,
    .extras = kExtras,
    .extra_count = 1,
    .record = zb::stream_record<aac_private, release_stream>(),
    .ops =
        {
            .announce = zb::announce<g_descriptor>,
            .init = ZBPlug_InitPlayer,
            .open = ZBPlug_OpenPlayer,
            .decode = ZBPlug_DecodeFramePlayer,
            .test = ZBPlug_TestPlayer,
            .seek = ZBPlug_SeekPlayer,
            .notify = ZBPlug_DoNotify,
        },
};

}  // namespace

ZB_PLUGIN_LIBRARY("ZB_AAC.zbplug", 52, 3, "6.12.2006", kDefinition);
