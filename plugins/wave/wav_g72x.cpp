// G.721 and G.723 in WAVE: blocks of `aux_size` skipped bytes and 128
// frames of codes, one per channel in each frame, packed most significant
// bit first across byte boundaries. The decoder states run on from block to
// block for the whole stream; a seek does not reset them.
#include "wav_g72x.h"

#include "frame/library.h"

namespace {

constexpr uint32_t kFramesPerBlock = 128;
constexpr uint32_t kAuxSizeOffset = 18;  // in the "fmt " body
constexpr uint32_t kMaxBlockAlign = 65535;

}  // namespace

int wav_g72x_init(wav_private *record)
{
    wav_fmt *fmt = record->fmt;
    if (fmt->extra_size != 2)
        return WAV_INIT_UNUSABLE;
    uint32_t bits = fmt->bits_per_sample;
    g72x_decoder decoder = nullptr;
    if (fmt->format_tag == 0x0040 && bits == 4)
        decoder = g72x_decode_g721;
    else if (fmt->format_tag == 0x0014 && bits == 2)
        decoder = g72x_decode_g723_16;
    else if (fmt->format_tag == 0x0014 && bits == 3)
        decoder = g72x_decode_g723_24;
    else if (fmt->format_tag == 0x0014 && bits == 5)
        decoder = g72x_decode_g723_40;
    else
        return WAV_INIT_UNUSABLE;
    uint32_t aux_size = zb::bytes::load_le16(fmt->body + kAuxSizeOffset);
    uint32_t block_align = aux_size + fmt->channels * kFramesPerBlock * bits / 8;
    if (block_align > kMaxBlockAlign)
        return WAV_INIT_UNUSABLE;

    auto *state = static_cast<g72x_codec_state *>(IExec->AllocVec(sizeof(g72x_codec_state), MEMF_CLEAR));
    if (!state)
        return WAV_INIT_NO_MEMORY;
    for (g72x_state &channel : state->channel)
        g72x_init_state(&channel);
    state->decoder = decoder;
    state->aux_size = aux_size;
    record->codec_state = state;
    fmt->block_align = static_cast<uint16_t>(block_align);
    record->samples_per_block = kFramesPerBlock;
    return WAV_INIT_OK;
}

int wav_g72x_decode(wav_private *record, const wav_fmt *fmt, const uint8_t *block, int16_t **output, uint32_t,
                    int frames)
{
    auto *state = static_cast<g72x_codec_state *>(record->codec_state);
    const uint32_t bits = fmt->bits_per_sample;
    const uint32_t mask = (1u << bits) - 1;
    const uint32_t channels = fmt->channels;
    const uint8_t *in = block + state->aux_size;
    uint32_t held_bits = 0;
    uint32_t held = 0;
    int16_t *out = *output;
    for (int frame = 0; frame < frames; ++frame) {
        for (uint32_t c = 0; c < channels; ++c) {
            if (held < bits) {
                held_bits = held_bits << 8 | *in++;
                held += 8;
            }
            held -= bits;
            *out++ = state->decoder(static_cast<int>((held_bits >> held) & mask), &state->channel[c]);
        }
    }
    *output = out;
    return frames;
}
