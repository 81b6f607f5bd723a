// Microsoft ADPCM blocks. Every block starts from the two samples, step
// (`delta`) and predictor choice in its header.
//
// "fmt " extras: samples per block (uint16 at 18), the count of predictor
// coefficient pairs (uint16 at 20), then the pairs (int16, int16, scaled by
// 256) from byte 22. They are read from the chunk as stored, little-endian.
//
// Block, each header item for every channel before the next item: predictor
// index (1 byte), delta, sample1, sample2 (int16 LE each); then 4-bit codes,
// high nibble first, channels in turn.
#include "wav_msadpcm.h"

#include <algorithm>
#include <limits>

namespace {

constexpr uint32_t kHeaderBytesPerChannel = 7;
constexpr uint32_t kSamplesPerBlockOffset = 18;
constexpr uint32_t kCoefCountOffset = 20;
constexpr uint32_t kCoefsOffset = 22;
constexpr uint32_t kCoefPairBytes = 4;

constexpr int64_t kMinDelta = 16;

struct MsChannel {
    int32_t delta;
    int32_t sample1;  // the newest sample
    int32_t sample2;
    int32_t coef1;
    int32_t coef2;
};

inline int16_t expand(MsChannel &channel, uint32_t code)
{
    int64_t signed_code = code >= 8 ? static_cast<int64_t>(code) - 16 : code;
    // In 64 bits: coefficients and delta come from the file, and a delta
    // that keeps growing would overflow 32 bits.
    int64_t predicted = ((int64_t{channel.sample1} * channel.coef1 + int64_t{channel.sample2} * channel.coef2) >> 8) +
                        signed_code * channel.delta;
    predicted = std::clamp<int64_t>(predicted, -32768, 32767);
    int64_t delta = (int64_t{kMsAdpcmAdaptation[code]} * channel.delta) >> 8;
    channel.delta = static_cast<int32_t>(std::clamp<int64_t>(delta, kMinDelta, std::numeric_limits<int32_t>::max()));
    channel.sample2 = channel.sample1;
    channel.sample1 = static_cast<int32_t>(predicted);
    return static_cast<int16_t>(predicted);
}

int16_t read_int16(const uint8_t *at) { return static_cast<int16_t>(zb::bytes::load_le16(at)); }

}  // namespace

int wav_msadpcm_init(wav_private *record)
{
    const wav_fmt *fmt = record->fmt;
    uint32_t channels = fmt->channels;
    if (fmt->bits_per_sample != 4 || record->fmt_size < kCoefsOffset)
        return WAV_INIT_UNUSABLE;
    uint32_t coef_count = zb::bytes::load_le16(fmt->body + kCoefCountOffset);
    if (coef_count == 0 || kCoefsOffset + kCoefPairBytes * coef_count > record->fmt_size)
        return WAV_INIT_UNUSABLE;
    uint32_t samples_per_block = zb::bytes::load_le16(fmt->body + kSamplesPerBlockOffset);
    if (channels == 0 || samples_per_block == 0 || fmt->block_align < kHeaderBytesPerChannel * channels)
        return WAV_INIT_UNUSABLE;
    // Two frames in the header, then two codes per byte.
    uint32_t frames_in_block = 2 + (fmt->block_align - kHeaderBytesPerChannel * channels) * 2 / channels;
    record->samples_per_block = std::min(samples_per_block, frames_in_block);
    return WAV_INIT_OK;
}

int wav_msadpcm_decode(wav_private *, const wav_fmt *fmt, const uint8_t *block, int16_t **output, uint32_t, int frames)
{
    uint32_t channels = fmt->channels;
    uint32_t coef_count = zb::bytes::load_le16(fmt->body + kCoefCountOffset);
    MsChannel state[2];
    int16_t *out = *output;
    for (uint32_t c = 0; c < channels; ++c) {
        uint32_t predictor = block[c];
        if (predictor >= coef_count)
            predictor = 0;
        const uint8_t *pair = fmt->body + kCoefsOffset + kCoefPairBytes * predictor;
        state[c].coef1 = read_int16(pair);
        state[c].coef2 = read_int16(pair + 2);
        state[c].delta = read_int16(block + channels + 2 * c);
        state[c].sample1 = read_int16(block + 3 * channels + 2 * c);
        state[c].sample2 = read_int16(block + 5 * channels + 2 * c);
        out[c] = static_cast<int16_t>(state[c].sample2);
        if (frames >= 2)
            out[channels + c] = static_cast<int16_t>(state[c].sample1);
    }
    *output = out + static_cast<size_t>(frames) * channels;
    if (frames <= 2)
        return frames;

    // Code k belongs to channel k mod channels and lands on output sample
    // 2 x channels + k: the codes run in interleaved output order.
    const uint8_t *codes = block + kHeaderBytesPerChannel * channels;
    uint32_t count = static_cast<uint32_t>(frames - 2) * channels;
    int16_t *sample = out + 2 * channels;
    uint32_t channel_mask = channels - 1;  // k mod channels for one or two
    for (uint32_t k = 0; k < count; ++k) {
        uint8_t byte = codes[k >> 1];
        uint32_t code = k & 1 ? byte & 15 : byte >> 4;
        sample[k] = expand(state[k & channel_mask], code);
    }
    return frames;
}
