// Microsoft ADPCM (format tag 0x0002).
#ifndef PLUGINS_WAVE_WAV_MSADPCM_H
#define PLUGINS_WAVE_WAV_MSADPCM_H

#include "wav_codec.h"

int wav_msadpcm_init(wav_private *record);
int wav_msadpcm_decode(wav_private *record, const wav_fmt *fmt, const uint8_t *block, int16_t **output,
                       uint32_t blocks, int frames);

#endif
