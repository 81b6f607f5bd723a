// The encodings of AU files: linear PCM, G.711 and IEEE float, big-endian.
#include <bit>
#include <cstddef>

#include "au_codec.h"
#include "coding/frame_conversion.h"
#include "coding/sample_coding.h"

namespace {

void set_frame_size(au_private *record, uint32_t bytes_per_sample)
{
    // A block is one frame, so 16-bit stereo gives 2 x 2 = 4 bytes. The header's channels must be
    // filled in before an init runs, because block_bytes later divides byte counts into frames.
    record->bytes_per_sample = bytes_per_sample;
    record->block_bytes = record->header.channels * bytes_per_sample;
    record->samples_per_block = 1;
}

// Counts samples of all channels: 1000 stereo frames give 2000. The count becomes a size_t before
// it is multiplied.
size_t sample_count(uint32_t count, const au_private *record) { return size_t{count} * record->header.channels; }

void au_pcm_init(au_private *record)
{
    set_frame_size(record, record->header.encoding - 1);  // encodings 2 to 5: 1 to 4 bytes
}

// 8-bit samples are signed; wider ones keep their top 16 bits.
uint32_t au_pcm_decode(const uint8_t *input, uint32_t count, int16_t *out, const au_private *record)
{
    size_t samples = sample_count(count, record);
    if (record->bytes_per_sample == 1) {
        zb::coding::signed8_to_16bit(reinterpret_cast<const int8_t *>(input), samples, out);
    } else {
        // Big-endian puts the highest byte first, so the first two bytes are the top 16 bits at
        // every width. The 24-bit sample 12 34 56 becomes 0x1234, and its last byte is dropped
        // without rounding.
        const size_t width = record->bytes_per_sample;
        for (size_t i = 0; i < samples; ++i, input += width)
            out[i] = static_cast<int16_t>(input[0] << 8 | input[1]);
    }
    return count;
}

void au_law_init(au_private *record) { set_frame_size(record, 1); }

uint32_t au_alaw_decode(const uint8_t *input, uint32_t count, int16_t *out, const au_private *record)
{
    size_t samples = sample_count(count, record);
    zb::coding::alaw_expand(input, out, samples);
    return count;
}

uint32_t au_ulaw_decode(const uint8_t *input, uint32_t count, int16_t *out, const au_private *record)
{
    size_t samples = sample_count(count, record);
    zb::coding::ulaw_expand(input, out, samples);
    return count;
}

// The widths must match the strides of the two decoders below, 4 bytes for encoding 6 and 8 for
// encoding 7.
void au_float_init(au_private *record) { set_frame_size(record, record->header.encoding == 6 ? 4 : 8); }

uint32_t au_float_decode(const uint8_t *input, uint32_t count, int16_t *out, const au_private *record)
{
    size_t samples = sample_count(count, record);
    // The load gives a native number whose bits are then taken as a float: bytes 3F 80 00 00
    // become 1.0.
    for (size_t i = 0; i < samples; ++i)
        out[i] = zb::coding::float_to_linear(std::bit_cast<float>(zb::bytes::load_be32(input + 4 * i)));
    return count;
}

uint32_t au_double_decode(const uint8_t *input, uint32_t count, int16_t *out, const au_private *record)
{
    size_t samples = sample_count(count, record);
    for (size_t i = 0; i < samples; ++i) {
        // The high word comes first. It is widened to 64 bits before the shift, since shifting a
        // 32-bit value by 32 is undefined.
        const uint8_t *at = input + 8 * i;
        out[i] = zb::coding::float_to_linear(
            std::bit_cast<double>(uint64_t{zb::bytes::load_be32(at)} << 32 | zb::bytes::load_be32(at + 4)));
    }
    return count;
}

}  // namespace

// Each row pairs a decoder with the init that sets its sample width, so the two must change
// together.
const au_codec au_codecs[] = {
    {2, au_pcm_init, au_pcm_decode},     {3, au_pcm_init, au_pcm_decode},      {4, au_pcm_init, au_pcm_decode},
    {5, au_pcm_init, au_pcm_decode},     {27, au_law_init, au_alaw_decode},    {1, au_law_init, au_ulaw_decode},
    {6, au_float_init, au_float_decode}, {7, au_float_init, au_double_decode}, {0, nullptr, nullptr},
};
