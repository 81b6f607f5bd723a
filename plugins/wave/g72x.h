// The ADPCM sample decoders of G.721 (4-bit codes) and G.723 (2-, 3- and
// 5-bit codes) in the integer arithmetic of the widely published reference
// code, with linear 16-bit output. Each channel keeps one state for the whole
// stream.
#ifndef PLUGINS_WAVE_G72X_H
#define PLUGINS_WAVE_G72X_H

#include <cstdint>

struct g72x_state {
    int32_t yl;     // locked (steady-state) quantizer scale factor
    int16_t yu;     // unlocked (fast) quantizer scale factor
    int16_t dms;    // short-term average magnitude of F[I]
    int16_t dml;    // long-term average magnitude of F[I]
    int16_t ap;     // speed control
    int16_t a[2];   // pole predictor coefficients
    int16_t b[6];   // zero predictor coefficients
    int16_t pk[2];  // signs of the last two pole-prediction differences
    int16_t dq[6];  // last six quantized differences, 4-bit exponent and 6-bit mantissa
    int16_t sr[2];  // last two reconstructed signals, in the same form
    int8_t td;      // tone detected
};

// The state a stream starts from.
void g72x_init_state(g72x_state *state);

// Decode one code (taken modulo 2^width) and return the sample.
using g72x_decoder = int16_t (*)(int code, g72x_state *state);
int16_t g72x_decode_g721(int code, g72x_state *state);     // 4-bit codes, 32 kbit/s
int16_t g72x_decode_g723_16(int code, g72x_state *state);  // 2-bit codes
int16_t g72x_decode_g723_24(int code, g72x_state *state);  // 3-bit codes
int16_t g72x_decode_g723_40(int code, g72x_state *state);  // 5-bit codes

#endif
