/*
 * Sets up, runs and frees the libgsm decoder of a mono stream. The set-up fixes the block at 65
 * bytes and takes the frames per block from the chunk, or 320 if it stores none. Each decode call
 * runs two GSM frames through the same decoder, whose history carries on from block to block, and
 * copies the frames asked for out of a private buffer.
 */
#include "wav_gsm.h"

#include <gsm.h>

#include <algorithm>
#include <cstring>

#include "frame/library.h"

namespace {

constexpr uint16_t kBlockBytes = 65;
// Two frames of 260 bits fill the 65 bytes, so the second starts in the middle of byte 32. libgsm
// keeps that half byte from the first call, which ties the two calls to this order.
constexpr uint32_t kSecondFrameOffset = 33;
constexpr uint32_t kFrameSamples = 160;
constexpr uint32_t kBlockSamples = 2 * kFrameSamples;

struct wav_gsm_state {
    gsm decoder;
    // max(kBlockSamples, samples_per_block) samples, cleared: libgsm always
    // writes a whole block, and a file may promise more frames than that.
    gsm_signal *samples;
};

}  // namespace

int wav_gsm_init(wav_private *record)
{
    wav_fmt *fmt = record->fmt;
    if (fmt->channels != 1)
        return WAV_INIT_NOT_IMPLEMENTED;
    uint32_t samples_per_block = kBlockSamples;
    if (fmt->extra_size != 0) {
        if (fmt->extra_size < 2)
            return WAV_INIT_UNUSABLE;
        uint16_t stored = zb::bytes::load_le16(fmt->body + 18);
        if (stored != 0) {
            if (fmt->extra_size != 2)
                return WAV_INIT_UNUSABLE;
            samples_per_block = stored;
        }
    }
    auto *state = static_cast<wav_gsm_state *>(IExec->AllocVec(sizeof(wav_gsm_state), MEMF_PRIVATE | MEMF_CLEAR));
    if (!state)
        return WAV_INIT_NO_MEMORY;
    // Stored before the allocations below, so that wav_gsm_free can release whatever was made if
    // one of them fails.
    record->codec_state = state;
    uint32_t buffered = std::max(samples_per_block, kBlockSamples);
    state->samples = static_cast<gsm_signal *>(
        IExec->AllocVec(static_cast<uint32_t>(buffered * sizeof(gsm_signal)), MEMF_PRIVATE | MEMF_CLEAR));
    state->decoder = gsm_create();
    if (!state->samples || !state->decoder)
        return WAV_INIT_NO_MEMORY;
    int wav49 = 1;
    gsm_option(state->decoder, GSM_OPT_WAV49, &wav49);
    fmt->block_align = kBlockBytes;
    record->samples_per_block = samples_per_block;
    return WAV_INIT_OK;
}

void wav_gsm_free(wav_private *record)
{
    auto *state = static_cast<wav_gsm_state *>(record->codec_state);
    if (!state)
        return;
    if (state->decoder)
        gsm_destroy(state->decoder);
    IExec->FreeVec(state->samples);
    IExec->FreeVec(state);
    record->codec_state = nullptr;
}

int wav_gsm_decode(wav_private *record, const wav_fmt *, const uint8_t *input, int16_t **output, uint32_t, int frames)
{
    auto *state = static_cast<wav_gsm_state *>(record->codec_state);
    // libgsm reads the frames in place but takes a non-const pointer.
    auto *block = const_cast<gsm_byte *>(input);
    // If either frame fails the whole block is dropped and `*output` stays where it was.
    if (gsm_decode(state->decoder, block, state->samples) < 0 ||
        gsm_decode(state->decoder, block + kSecondFrameOffset, state->samples + kFrameSamples) < 0)
        return 0;
    std::memcpy(*output, state->samples, static_cast<size_t>(frames) * sizeof(int16_t));
    *output += frames;
    return frames;
}
