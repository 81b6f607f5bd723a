// A True Audio file: its tags, its 22-byte header and what follows from it.
// tta_open_file leaves the file positioned just behind the header, where
// the seek table begins.
#ifndef PLUGINS_TTA_TTA_FILE_H
#define PLUGINS_TTA_TTA_FILE_H

#include <cstdint>
#include <cstdio>

namespace zb::tta {

// Why the last step failed; callers act on the -1 result, not on the code.
enum TtaError : uint32_t {
    TTA_OK = 0,
    TTA_ERR_OPEN = 1,
    TTA_ERR_FORMAT = 2,
    TTA_ERR_FILE = 4,
    TTA_ERR_READ = 5,
    TTA_ERR_MEMORY = 6,
};

constexpr uint32_t kHeaderBytes = 22;
constexpr uint32_t kMaxChannels = 8;
constexpr uint32_t kMaxBitsPerSample = 24;

// Sample frames in a full TTA frame at `rate`: 256/245 seconds, truncated.
inline uint32_t frame_samples_for(uint32_t rate) { return static_cast<uint32_t>(rate * 1.0448979591836736); }

constexpr uint32_t kAcceptedRates[] = {16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200, 96000};

// Whether `rate` is one of the nine the format accepts.
bool is_accepted_rate(uint32_t rate);

struct tta_file_info {
    FILE *stream_file;
    uint64_t file_size;
    uint16_t num_channels;
    uint16_t bits_per_sample;
    uint16_t sample_bytes;
    uint16_t audio_format;
    uint32_t sample_rate;
    uint32_t total_samples;  // sample frames
    uint32_t frame_samples;
    uint32_t duration_s;
    uint32_t error_state;
    uint32_t audio_offset;  // where the header starts: behind a leading ID3v2 tag
    uint32_t average_kbps;
    double size_ratio;
    // Tag texts, NUL-terminated, written by the tag reader.
    char tag_title[1024];
    char tag_artist[1024];
    char tag_album[1024];
    char tag_comment[1024];
    char tag_year[5];
    char tag_track[3];
    char tag_genre[256];
    uint32_t id3v2_length;
    uint8_t tag_found;  // bit 0: an ID3v1 block was read; bit 1: ID3v2 frames were walked
};

constexpr uint32_t kPcmFormat = 1;

// Opens `path`, reads its tags and checks its header: 0 with `info` filled,
// or -1 with `error_state` set and the file closed. A header that holds
// what the decoder does not play (TTA_ERR_FORMAT after a good CRC) leaves
// its format, channels, bits and rate in `info`.
int tta_open_file(const char *path, tta_file_info &info);

// Closes the file if it is open; harmless twice.
void tta_close_file(tta_file_info &info);

}  // namespace zb::tta

#endif
