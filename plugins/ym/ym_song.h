// One YM tune: the loaded file (register frames, digidrums, texts, or the
// samples of a MIX1 or tracker tune), the chip it plays through, and where
// playback stands. The YmSong_ operations are what the plug-in calls.
#ifndef PLUGINS_YM_YM_SONG_H
#define PLUGINS_YM_YM_SONG_H

#include <cstddef>
#include <cstdint>

#include <ym2149/ym_chip.h>

namespace zb::bytes {
class ByteReader;
}

namespace zb::ym {

using bytes::ByteReader;
using ym2149::YmChip;

// The song's attribute word.
enum : uint32_t {
    ATTR_INTERLEAVED = 1,   // frame data stored register-major
    ATTR_SIGNED_DRUMS = 2,  // MIX1 samples are signed
    ATTR_DRUM_4BIT = 4,     // YM5/YM6 digidrum bytes are 4-bit levels
    ATTR_SEEKABLE = 8,
};

enum SongKind : int32_t {
    kKindYm2 = 0,
    kKindYm3 = 1,  // YM3 and YM3b
    kKindYm5 = 3,
    kKindYm6 = 4,
    kKindTracker = 32,  // YMT1 and YMT2
    kKindMix = 64,      // MIX1
};

// A file image, an unpacked image or a sample may not be larger.
constexpr uint32_t kMaxImageBytes = 64u << 20;

struct YmDigidrum {
    uint32_t size;         // bytes
    uint8_t *data;         // owned; null when size is 0
    uint32_t loop_length;  // tracker samples only
};

struct YmMixBlock {
    uint32_t sample_start;
    uint32_t sample_length;
    uint32_t repeat_count;
    uint32_t replay_frequency;  // Hz
};

struct YmTrackerVoice {
    const uint8_t *data;  // the sample's bytes, owned by the song
    uint32_t size;
    uint64_t pos;  // 16.16
    uint32_t loop_length;
    uint32_t volume;     // 0 to 63
    uint32_t frequency;  // Hz
    bool looping;
    bool running;
};

// Where a MIX1 tune stands: the block playing, its repeats left, and the
// position in its samples.
struct YmMixState {
    int32_t repeat_left = 0;
    uint32_t block_count = 0;
    YmMixBlock *blocks = nullptr;  // owned
    int32_t block = -1;            // -1 before the first render
    int8_t *samples = nullptr;     // owned
    const int8_t *sample_ptr = nullptr;
    uint64_t sample_end = 0;  // 20.12, like pos
    uint64_t step = 0;
    uint64_t pos = 0;
};

constexpr int kTrackerMaxVoices = 8;

// Centres the tracker's mix on 0 by subtracting the mean of the last 512
// samples (11.6 ms), like the chip's DC remover. Tracker samples are read
// around 128 while YMT2 samples hold 0 to 127, so three loud voices sit near
// -16000. The window starts full of the tune's first sample: the tune starts
// at 0 instead of with a click.
struct YmTrackerDcRemover {
    static constexpr uint32_t kLength = 512;
    int32_t history[kLength] = {};
    uint32_t index = 0;
    int32_t sum = 0;
    bool primed = false;
    void filter(int16_t *samples, size_t n);
};

// The voices of a YMT1 or YMT2 tune and the samples left in its frame.
struct YmTrackerState {
    uint32_t voice_count = 0;
    YmTrackerVoice voices[kTrackerMaxVoices] = {};
    uint32_t samples_left = 0;
    int16_t volume_table[64][256] = {};
    uint32_t freq_shift = 0;
    YmTrackerDcRemover dc;
};

struct YmSongInfo {
    const char *name;
    const char *author;
    const char *comment;
    const char *type_text;
    const char *player_text;
    uint32_t length_seconds;
};

class YmSong {
public:
    static constexpr uint32_t kOutputRate = YmChip::kOutputRate;

    YmSong();
    ~YmSong();
    YmSong(const YmSong &) = delete;
    YmSong &operator=(const YmSong &) = delete;

    bool load_from_file(const char *path);
    bool load_from_memory(const uint8_t *image, size_t size);
    // n samples at 44100 Hz. Returns how many of them belong to the tune:
    // n while it plays, fewer in the call that reaches its end, 0 after it;
    // the samples past the end are silence.
    size_t render(int16_t *out, size_t n);
    // Pauses at frame 0, before any MIX1 block.
    void stop();
    // Register tunes: moves to the start of `frame` (below `frame_count`)
    // with the chip as playing the frames before it from the tune's start
    // leaves it (every register, the envelope, running effects, the
    // filters), by playing them unheard.
    void move_to_frame(int32_t frame);
    // Frees everything the loaded tune owns.
    void release();

    bool over = false;
    YmChip chip;
    const char *last_error = "";
    int32_t song_kind = kKindYm2;
    int32_t frame_count = 0;
    int32_t loop_frame = 0;
    int32_t current_frame = 0;
    uint32_t drum_count = 0;
    YmDigidrum *drums = nullptr;
    uint8_t *image = nullptr;
    uint32_t image_size = 0;
    const uint8_t *frames = nullptr;
    bool loop = false;
    uint32_t player_rate = 0;
    uint32_t attributes = 0;
    bool loaded = false;
    bool paused = false;
    uint32_t frame_bytes = 0;
    uint32_t period_pos = 0;
    uint32_t output_rate = kOutputRate;
    char *name = nullptr;
    char *author = nullptr;
    char *comment = nullptr;
    char *type_text = nullptr;
    char *player_text = nullptr;

    YmMixState mix;          // MIX1 tunes only
    YmTrackerState tracker;  // YMT1 and YMT2 tunes only

    // The tracker voices' sum for n samples, before the DC remover that
    // render applies; returns what render returns.
    size_t tracker_mix(int16_t *out, size_t n);

private:
    bool fail(const char *error);
    void start_load();
    bool load_image();
    bool unpack_lha();
    bool decode();
    bool decode_register_dump(uint32_t magic);
    bool decode_ym5(uint32_t magic);
    bool decode_mix();
    bool decode_tracker(uint32_t magic);
    bool read_check_string(ByteReader &reader);
    bool allocate_drums();
    bool store_drum(uint32_t i, const uint8_t *bytes, uint32_t size, uint32_t loop_length);
    bool read_digidrums(ByteReader &reader, bool four_bit);
    bool read_texts(ByteReader &reader);
    void set_texts(const char *name, const char *author, const char *comment, const char *type, const char *player);
    bool deInterleave();

    size_t register_render(int16_t *out, size_t n);
    void play_frame();
    void apply_effects(const uint8_t *frame, int code_index, int prescaler_index, int count_index);
    void start_drum(int voice, const YmDigidrum &drum, uint32_t frequency);

    size_t mix_render(int16_t *out, size_t n);
    bool mix_set_up_block(bool first);
    bool tracker_init();
    size_t tracker_render(int16_t *out, size_t n);
    void tracker_play_frame();
};

YmSong *YmSong_Create();
void YmSong_Destroy(YmSong *song);
bool YmSong_LoadFile(YmSong *song, const char *path);
bool YmSong_LoadMemory(YmSong *song, const uint8_t *image, size_t size);
size_t YmSong_Render(YmSong *song, int16_t *out, size_t n);
void YmSong_GetInfo(const YmSong *song, YmSongInfo *info);
void YmSong_SetLoop(YmSong *song, bool loop);
void YmSong_Play(YmSong *song);
bool YmSong_IsSeekable(const YmSong *song);
uint64_t YmSong_GetPosition(const YmSong *song);
// Moves to `ms` and returns the position reached: `ms`, or 0 when `ms` lies
// at or beyond the end (playback restarts at frame 0). A seek clears the end.
uint64_t YmSong_Seek(YmSong *song, uint64_t ms);
int32_t YmSong_ReadRegister(const YmSong *song, int r);
const char *YmSong_LastError(const YmSong *song);

}  // namespace zb::ym

#endif
