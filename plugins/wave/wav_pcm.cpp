/*
 * Turns sample-by-sample codings into interleaved 16-bit output. The init functions check the
 * format record and overwrite its `block_align` with the bytes of one frame, so the decoders can
 * step through the input by sample width alone. Each decoder converts frames times channels
 * samples, moves the caller's output pointer past them and returns the frame count it was given.
 * None keeps state between calls, so decoding can resume at any frame boundary.
 */
#include "wav_pcm.h"

#include <bit>

#include "coding/sample_coding.h"

namespace {

size_t sample_count(const wav_fmt *fmt, int frames) { return static_cast<size_t>(frames) * fmt->channels; }

}  // namespace

int wav_pcm_init(wav_private *record)
{
    wav_fmt *fmt = record->fmt;
    // Zero bits would give a `block_align` of 0, and the stream's frame count divides by it.
    if (fmt->bits_per_sample < 1)
        return WAV_INIT_UNUSABLE;
    // Odd widths round up to whole bytes: 12-bit stereo takes (12 + 7) / 8 = 2 bytes a sample, 4 a
    // frame.
    fmt->block_align = static_cast<uint16_t>((fmt->bits_per_sample + 7) / 8 * fmt->channels);
    record->samples_per_block = 1;
    return WAV_INIT_OK;
}

// 8-bit samples are unsigned; wider ones keep the top 16 bits of their
// little-endian container (truncated, not rounded).
int wav_pcm_decode(wav_private *, const wav_fmt *fmt, const uint8_t *input, int16_t **output, uint32_t, int frames)
{
    size_t count = sample_count(fmt, frames);
    size_t width = (fmt->bits_per_sample + 7) / 8;
    int16_t *out = *output;
    if (width == 1) {
        // Silence sits at 128: byte 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
        for (size_t i = 0; i < count; ++i)
            out[i] = static_cast<int16_t>((input[i] - 128) * 256);
    } else {
        // Starts at the last two bytes of the first container. With 24 bits the width is 3, so
        // bytes 1 and 2 are read and byte 0 is dropped; with 16 bits this is `input` itself.
        const uint8_t *top = input + width - 2;
        for (size_t i = 0; i < count; ++i, top += width)
            out[i] = static_cast<int16_t>(zb::bytes::load_le16(top));
    }
    *output = out + count;
    return frames;
}

int wav_float_init(wav_private *record)
{
    wav_fmt *fmt = record->fmt;
    if (fmt->extra_size != 0)
        return WAV_INIT_UNUSABLE;
    // The width picks the decoder here, once, so neither decoding loop has to test it.
    if (fmt->bits_per_sample == 32)
        record->decode = wav_float_decode;
    else if (fmt->bits_per_sample == 64)
        record->decode = wav_double_decode;
    else
        return WAV_INIT_UNUSABLE;
    // The decoder reads whole samples: the file's own figure may be smaller.
    fmt->block_align = static_cast<uint16_t>(fmt->bits_per_sample / 8 * fmt->channels);
    record->samples_per_block = 1;
    return WAV_INIT_OK;
}

int wav_float_decode(wav_private *, const wav_fmt *fmt, const uint8_t *input, int16_t **output, uint32_t, int frames)
{
    size_t count = sample_count(fmt, frames);
    int16_t *out = *output;
    for (size_t i = 0; i < count; ++i)
        out[i] = zb::coding::float_to_linear(std::bit_cast<float>(zb::bytes::load_le32(input + 4 * i)));
    *output = out + count;
    return frames;
}

int wav_double_decode(wav_private *, const wav_fmt *fmt, const uint8_t *input, int16_t **output, uint32_t, int frames)
{
    size_t count = sample_count(fmt, frames);
    int16_t *out = *output;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t *at = input + 8 * i;
        // The low half comes first in the file. The high half is widened before the shift, since
        // shifting a 32-bit value by 32 is undefined.
        uint64_t bits = zb::bytes::load_le32(at) | uint64_t{zb::bytes::load_le32(at + 4)} << 32;
        out[i] = zb::coding::float_to_linear(std::bit_cast<double>(bits));
    }
    *output = out + count;
    return frames;
}

int wav_law_init(wav_private *record)
{
    wav_fmt *fmt = record->fmt;
    if (fmt->extra_size != 0)
        return WAV_INIT_UNUSABLE;
    // A law code is one byte, so another width gets a different answer from the unusable header
    // above.
    if (fmt->bits_per_sample != 8)
        return WAV_INIT_NOT_IMPLEMENTED;
    fmt->block_align = fmt->channels;
    record->samples_per_block = 1;
    return WAV_INIT_OK;
}

int wav_alaw_decode(wav_private *, const wav_fmt *fmt, const uint8_t *input, int16_t **output, uint32_t, int frames)
{
    size_t count = sample_count(fmt, frames);
    // One byte in gives one sample out, so `count` measures both input and output.
    zb::coding::alaw_expand(input, *output, count);
    *output += count;
    return frames;
}

int wav_ulaw_decode(wav_private *, const wav_fmt *fmt, const uint8_t *input, int16_t **output, uint32_t, int frames)
{
    size_t count = sample_count(fmt, frames);
    zb::coding::ulaw_expand(input, *output, count);
    *output += count;
    return frames;
}
