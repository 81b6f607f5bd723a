// Microsoft ADPCM (format tag 0x0002).
#ifndef PLUGINS_WAVE_WAV_MSADPCM_H
#define PLUGINS_WAVE_WAV_MSADPCM_H

#include "wav_codec.h"

// The factor (x 256) by which each code scales the step (`delta`).
inline constexpr int32_t kMsAdpcmAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                                   768, 614, 512, 409, 307, 230, 230, 230};

int wav_msadpcm_init(wav_private *record);
int wav_msadpcm_decode(wav_private *record, const wav_fmt *fmt, const uint8_t *block, int16_t **output, uint32_t blocks,
                       int frames);

#endif
