// IMA ADPCM (format tag 0x0011), 4- and 3-bit codes.
#ifndef PLUGINS_WAVE_WAV_IMA_H
#define PLUGINS_WAVE_WAV_IMA_H

#include "wav_codec.h"

// The step sizes by step index.
inline constexpr int32_t kImaMaxStepIndex = 88;
inline constexpr int32_t kImaStepTable[kImaMaxStepIndex + 1] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Step index adjustments by the code's magnitude bits (the sign bit does
// not matter).
inline constexpr int32_t kImaIndexAdjust4[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
inline constexpr int32_t kImaIndexAdjust3[4] = {-1, -1, 1, 2};

int wav_ima_init(wav_private *record);
int wav_ima_decode(wav_private *record, const wav_fmt *fmt, const uint8_t *block, int16_t **output, uint32_t blocks,
                   int frames);

#endif
