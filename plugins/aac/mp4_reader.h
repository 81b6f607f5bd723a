// The MP4 container reader: walks an MP4/M4A file's atom tree once through
// two callbacks, keeps every track's time scale, duration, AAC decoder
// configuration, bit rates and sample tables and the iTunes texts, and reads
// one sample (one AAC frame) at a time. Its memory, and every copy it hands
// out, comes from the platform: the caller releases a copy with FreeVec.
#ifndef PLUGINS_AAC_MP4_READER_H
#define PLUGINS_AAC_MP4_READER_H

#include <cstdint>

namespace zb::aac {

struct MP4Callbacks {
    // Up to `length` bytes into `buffer`; the count read (0 at the end).
    int32_t (*read)(void *user, void *buffer, uint32_t length);
    void *write;  // not used, NULL
    // Moves to `position` from the start of the file.
    int32_t (*seek)(void *user, uint64_t position);
    void *truncate;  // not used, NULL
    void *user;
};

struct MP4Reader;

// Parses the whole file from position 0; NULL only when memory runs out
// (a file with no atoms gives a reader with no tracks).
MP4Reader *mp4reader_open(MP4Callbacks *callbacks);
// NULL is allowed.
void mp4reader_close(MP4Reader *reader);

int32_t mp4reader_track_count(const MP4Reader *reader);
// 0 with a new copy of the track's configuration (the caller frees it),
// or 0 with NULL for a track without one; 1 with NULL for a track index out
// of range or when the copy cannot be made.
int32_t mp4reader_decoder_config(const MP4Reader *reader, int32_t track, uint8_t **buffer, uint32_t *length);
// The sum of the time-to-sample counts.
int32_t mp4reader_sample_count(const MP4Reader *reader, int32_t track);
uint32_t mp4reader_timescale(const MP4Reader *reader, int32_t track);
uint64_t mp4reader_track_duration(const MP4Reader *reader, int32_t track);
uint32_t mp4reader_avg_bitrate(const MP4Reader *reader, int32_t track);
// The sample that plays at `time` (time-scale units), and its start; the
// sample count and the end of the last sample when `time` is at or after it.
int32_t mp4reader_sample_at(const MP4Reader *reader, int32_t track, uint64_t time, uint64_t *start);
// The bytes of `sample` in a new block (the caller frees it) and their
// count; 0 with NULL when the sample cannot be found or read whole.
uint32_t mp4reader_read_sample(MP4Reader *reader, int32_t track, int32_t sample, uint8_t **buffer, uint32_t *length);
// 1 with a new copy of the value of the first text named `name` (case
// ignored), else 0 with NULL.
int32_t mp4reader_get_tag(const MP4Reader *reader, const char *name, char **value);

}  // namespace zb::aac

#endif
