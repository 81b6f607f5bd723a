// G.721 (format tag 0x0040) and G.723 (format tag 0x0014) ADPCM.
#ifndef PLUGINS_WAVE_WAV_G72X_H
#define PLUGINS_WAVE_WAV_G72X_H

#include "g72x.h"
#include "wav_codec.h"

// The stream's `codec_state`: one decoder state per channel and the sample
// decoder of the code width. Released with FreeVec.
struct g72x_codec_state {
    g72x_state channel[2];
    g72x_decoder decoder;
    uint32_t aux_size;  // bytes skipped at the start of every block
};

int wav_g72x_init(wav_private *record);
int wav_g72x_decode(wav_private *record, const wav_fmt *fmt, const uint8_t *block, int16_t **output, uint32_t blocks,
                    int frames);

#endif
