// IMA ADPCM (format tag 0x0011), 4- and 3-bit codes.
#ifndef PLUGINS_WAVE_WAV_IMA_H
#define PLUGINS_WAVE_WAV_IMA_H

#include "wav_codec.h"

int wav_ima_init(wav_private *record);
int wav_ima_decode(wav_private *record, const wav_fmt *fmt, const uint8_t *block, int16_t **output, uint32_t blocks,
                   int frames);

#endif
