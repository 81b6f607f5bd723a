// GSM 6.10 in the WAV49 framing, decoded by libgsm: 65-byte blocks of two
// full-rate frames, 320 samples, mono only.
#ifndef PLUGINS_WAVE_WAV_GSM_H
#define PLUGINS_WAVE_WAV_GSM_H

#include "wav_codec.h"

int wav_gsm_init(wav_private *record);
void wav_gsm_free(wav_private *record);
int wav_gsm_decode(wav_private *record, const wav_fmt *fmt, const uint8_t *input, int16_t **output, uint32_t blocks,
                   int frames);

#endif
