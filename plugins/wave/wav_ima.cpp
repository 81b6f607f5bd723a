// IMA ADPCM blocks. Every block starts afresh from the predictor and step
// index in its header, so nothing is kept from one block to the next.
//
// Block: per channel a 4-byte header (predictor as int16 LE, step index, one
// unused byte), which is also frame 0. Then groups of G frames per channel
// (8 for 4-bit, 32 for 3-bit codes), stored as one chunk per channel, each
// chunk's codes packed least significant bit first.
#include "wav_ima.h"

#include <algorithm>

namespace {

constexpr uint32_t kHeaderBytesPerChannel = 4;
constexpr uint32_t kSamplesPerBlockOffset = 18;  // in the "fmt " body
constexpr uint32_t kFmtSize = 20;

constexpr uint32_t group_frames(uint32_t bits) { return bits == 4 ? 8 : 32; }
constexpr uint32_t chunk_bytes(uint32_t bits) { return group_frames(bits) * bits / 8; }

struct ImaChannel {
    int32_t predictor;
    int32_t step_index;
};

// The frames one block can hold: frame 0 in the headers, G per whole group,
// and in a group cut short by the block's end as many as still fit in the
// last channel's chunk.
uint32_t frames_in_block(uint32_t block_align, uint32_t channels, uint32_t bits)
{
    uint32_t chunk = chunk_bytes(bits);
    uint32_t group = chunk * channels;
    uint32_t data = block_align - kHeaderBytesPerChannel * channels;
    uint32_t frames = 1 + data / group * group_frames(bits);
    uint32_t rest = data % group;
    uint32_t last_chunk = (channels - 1) * chunk;
    if (rest > last_chunk)
        frames += (rest - last_chunk) * 8 / bits;
    return frames;
}

template <uint32_t Bits>
inline int16_t expand(ImaChannel &channel, uint32_t code)
{
    constexpr uint32_t kSign = 1u << (Bits - 1);
    int32_t step = kImaStepTable[channel.step_index];
    int32_t diff = 0;
    for (uint32_t bit = kSign >> 1; bit; bit >>= 1) {
        if (code & bit)
            diff += step;
        step >>= 1;
    }
    diff += step;
    if (code & kSign)
        channel.predictor = std::max(channel.predictor - diff, -32768);
    else
        channel.predictor = std::min(channel.predictor + diff, 32767);
    int32_t adjust = Bits == 4 ? kImaIndexAdjust4[code & 7] : kImaIndexAdjust3[code & 3];
    channel.step_index = std::clamp(channel.step_index + adjust, 0, kImaMaxStepIndex);
    return static_cast<int16_t>(channel.predictor);
}

// Frames 1 .. frames - 1 from the groups at `data`.
template <uint32_t Bits>
void decode_groups(const uint8_t *data, uint32_t channels, uint32_t frames, ImaChannel *state, int16_t *out)
{
    constexpr uint32_t kGroup = group_frames(Bits);
    constexpr uint32_t kChunk = chunk_bytes(Bits);
    constexpr uint32_t kMask = (1u << Bits) - 1;
    for (uint32_t done = 1; done < frames; done += kGroup, data += kChunk * channels) {
        uint32_t count = std::min(kGroup, frames - done);
        for (uint32_t c = 0; c < channels; ++c) {
            // Reads only the bytes that `count` codes occupy.
            const uint8_t *in = data + c * kChunk;
            uint32_t bits = 0;
            uint32_t held = 0;
            int16_t *sample = out + done * channels + c;
            for (uint32_t i = 0; i < count; ++i, sample += channels) {
                if (held < Bits) {
                    bits |= static_cast<uint32_t>(*in++) << held;
                    held += 8;
                }
                *sample = expand<Bits>(state[c], bits & kMask);
                bits >>= Bits;
                held -= Bits;
            }
        }
    }
}

}  // namespace

int wav_ima_init(wav_private *record)
{
    const wav_fmt *fmt = record->fmt;
    uint32_t bits = fmt->bits_per_sample;
    if ((bits != 3 && bits != 4) || record->fmt_size != kFmtSize)
        return WAV_INIT_UNUSABLE;
    uint32_t samples_per_block = zb::bytes::load_le16(fmt->body + kSamplesPerBlockOffset);
    if (fmt->channels == 0 || samples_per_block == 0 || fmt->block_align < kHeaderBytesPerChannel * fmt->channels)
        return WAV_INIT_UNUSABLE;
    // A block never yields more frames than its bytes hold, whatever the
    // chunk promises.
    record->samples_per_block = std::min(samples_per_block, frames_in_block(fmt->block_align, fmt->channels, bits));
    return WAV_INIT_OK;
}

int wav_ima_decode(wav_private *, const wav_fmt *fmt, const uint8_t *block, int16_t **output, uint32_t, int frames)
{
    uint32_t channels = fmt->channels;
    ImaChannel state[2];
    int16_t *out = *output;
    for (uint32_t c = 0; c < channels; ++c) {
        const uint8_t *header = block + c * kHeaderBytesPerChannel;
        state[c].predictor = static_cast<int16_t>(zb::bytes::load_le16(header));
        // Clamped before its first use: the table has 89 entries.
        state[c].step_index = std::min<int32_t>(header[2], kImaMaxStepIndex);
        out[c] = static_cast<int16_t>(state[c].predictor);
    }
    const uint8_t *groups = block + kHeaderBytesPerChannel * channels;
    if (fmt->bits_per_sample == 4)
        decode_groups<4>(groups, channels, frames, state, out);
    else
        decode_groups<3>(groups, channels, frames, state, out);
    *output = out + static_cast<size_t>(frames) * channels;
    return frames;
}
