#include "dnet.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "locks/library_lock.h"

// liba52's header uses the fixed-width types without including them.
#include <cstdint>

extern "C" {
#include <a52dec/a52.h>
}

// The bias conversion reads the bits of single-precision samples, which is
// what Debian's build of the library delivers.
static_assert(sizeof(sample_t) == sizeof(float), "liba52 built with double samples");

namespace zb::ra {
namespace {

constexpr uint32_t kBlocks = 6;
constexpr uint32_t kBlockSamples = 256;
constexpr uint32_t kSyncInfoBytes = 7;
constexpr float kBias = 384.0f;

// liba52 builds its IMDCT tables, which every stream's blocks read, anew in
// each a52_init: a stream is set up while no other decodes.
zb::locks::LibraryLock g_library;

a52_state_t *state(void *a52) { return static_cast<a52_state_t *>(a52); }

// A sync word 0x0B77 at `at`.
bool sync_at(const uint8_t *data, uint32_t at) { return data[at] == 0x0B && data[at + 1] == 0x77; }

}  // namespace

bool DnetDecoder::init()
{
    std::unique_lock setting_up(g_library);
    a52_ = a52_init(0);
    return a52_ != nullptr;
}

void DnetDecoder::release()
{
    if (a52_)
        a52_free(state(a52_));
    a52_ = nullptr;
}

void DnetDecoder::swap_bytes(const uint8_t *source, uint8_t *destination, uint32_t length)
{
    for (uint32_t k = 0; k < length; k += 2) {
        destination[k] = source[k + 1];
        destination[k + 1] = source[k];
    }
}

int16_t DnetDecoder::convert(float biased)
{
    // Compared as a signed word: every float below the bias range, negative
    // ones included, lies below 0x43BF8000 and clips low. Held first, so
    // that the difference cannot overflow.
    return static_cast<int16_t>(std::clamp(std::bit_cast<int32_t>(biased), 0x43BF8000, 0x43C07FFF) - 0x43C00000);
}

void DnetDecoder::convert_block(const float *first, const float *second, uint32_t channels, int16_t *output)
{
    if (channels == 1) {
        for (uint32_t i = 0; i < kBlockSamples; ++i)
            output[i] = convert(first[i]);
        return;
    }
    for (uint32_t i = 0; i < kBlockSamples; ++i) {
        output[2 * i] = convert(first[i]);
        output[2 * i + 1] = convert(second[i]);
    }
}

uint32_t DnetDecoder::decode_frame(uint32_t channels, int16_t *output, uint32_t &rate)
{
    int flags = 0, sample_rate = 0, bit_rate = 0;
    if (a52_syncinfo(frame_, &flags, &sample_rate, &bit_rate) == 0)
        return 0;
    rate = static_cast<uint32_t>(sample_rate);
    flags = (channels == 1 ? A52_MONO : A52_STEREO) | A52_ADJUST_LEVEL;
    // The level starts at 1 for every frame: the library scales it down for
    // a downmix, and a level carried over would shrink frame after frame.
    sample_t level = 1;
    if (a52_frame(state(a52_), frame_, &flags, &level, kBias) != 0)
        return 0;
    a52_dynrng(state(a52_), nullptr, nullptr);
    const sample_t *samples = a52_samples(state(a52_));
    // With the low-frequency channel in the output it comes first.
    const sample_t *first = samples + ((flags & A52_LFE) ? kBlockSamples : 0);
    const sample_t *second = first + kBlockSamples;
    int layout = flags & A52_CHANNEL_MASK;
    bool two = layout == A52_STEREO || layout == A52_DOLBY || layout == A52_CHANNEL;
    if (!two && layout != A52_MONO)
        return 0;  // a configuration neither one nor two channels
    uint32_t written = 0;
    for (uint32_t block = 0; block < kBlocks; ++block) {
        if (a52_block(state(a52_)) != 0)
            break;
        // One channel from the library fills both when two are asked.
        convert_block(first, two ? second : first, channels, output + written);
        written += kBlockSamples * channels;
    }
    return written;
}

DnetDecoder::Walk DnetDecoder::decode_frames(const uint8_t *data, uint32_t length, uint32_t max_frames,
                                             uint32_t channels, int16_t *output, uint32_t &rate)
{
    Walk walk;
    uint32_t at = 0;
    std::shared_lock decoding(g_library);
    while (walk.frames < max_frames && at + kSyncInfoBytes <= length) {
        if (!sync_at(data, at)) {
            at += 2;  // frames start on a word
            continue;
        }
        int flags = 0, sample_rate = 0, bit_rate = 0;
        uint32_t frame_length =
            static_cast<uint32_t>(a52_syncinfo(const_cast<uint8_t *>(data + at), &flags, &sample_rate, &bit_rate));
        if (frame_length == 0) {
            at += 2;
            continue;
        }
        if (frame_length > length - at)
            break;  // the rest of the frame comes with the next run
        memcpy(frame_, data + at, frame_length);
        if (frame_used_ > frame_length)
            memset(frame_ + frame_length, 0, frame_used_ - frame_length);
        frame_used_ = frame_length;
        walk.samples += decode_frame(channels, output + walk.samples, rate);
        ++walk.frames;
        at += frame_length;
    }
    // What is left (frames beyond `max_frames`, a cut frame, or fewer bytes
    // than a sync header) belongs to the next run.
    walk.consumed = at;
    return walk;
}

}  // namespace zb::ra
