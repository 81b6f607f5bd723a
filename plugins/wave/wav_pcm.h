// The sample-by-sample codings: linear PCM of every width, IEEE float and
// the G.711 A-law and µ-law. A block is one frame (`samples_per_block` 1).
#ifndef PLUGINS_WAVE_WAV_PCM_H
#define PLUGINS_WAVE_WAV_PCM_H

#include "wav_codec.h"

int wav_pcm_init(wav_private *record);
int wav_pcm_decode(wav_private *record, const wav_fmt *fmt, const uint8_t *input, int16_t **output, uint32_t blocks,
                   int frames);

// Chooses wav_float_decode (32-bit) or wav_double_decode (64-bit).
int wav_float_init(wav_private *record);
int wav_float_decode(wav_private *record, const wav_fmt *fmt, const uint8_t *input, int16_t **output, uint32_t blocks,
                     int frames);
int wav_double_decode(wav_private *record, const wav_fmt *fmt, const uint8_t *input, int16_t **output, uint32_t blocks,
                      int frames);

int wav_law_init(wav_private *record);
int wav_alaw_decode(wav_private *record, const wav_fmt *fmt, const uint8_t *input, int16_t **output, uint32_t blocks,
                    int frames);
int wav_ulaw_decode(wav_private *record, const wav_fmt *fmt, const uint8_t *input, int16_t **output, uint32_t blocks,
                    int frames);

#endif
