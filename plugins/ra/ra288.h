// The RealAudio 28.8 decoder: 38-byte frames of 32 codes, each a gain and a
// 5-sample excitation shape, through an order-36 synthesis filter and an
// order-10 log-gain predictor that adapt backwards from the decoder's own
// output. Single-precision floats with double-precision sums.
#ifndef PLUGINS_RA_RA288_H
#define PLUGINS_RA_RA288_H

#include <cstdint>

namespace zb::ra {

class Ra288Decoder {
public:
    static constexpr uint32_t kFrameBytes = 38;
    static constexpr uint32_t kFrameSamples = 160;

    // Reorders the whole 38-byte frames of `length` bytes of a slice: stored
    // frame i goes to place (12 x i) mod (frames - 1), the last staying last.
    static void deinterleave(const uint8_t *source, uint8_t *destination, uint32_t length);

    // The 32 codes of a frame, least significant bit first: 9 bits for even
    // codes, 10 for odd ones.
    static void unpack(const uint8_t *frame, uint32_t *codes);

    // Decodes one frame into 160 samples.
    void decode(const uint8_t *frame, int16_t *output);

private:
    static constexpr int kSynthOrder = 36;
    static constexpr int kGainOrder = 10;

    struct State {
        float gain_history[8];  // log-gain of each of the last 8 subframes, by phase
        float output[40];       // the last 40 output samples, by position
        float synth_coefs[kSynthOrder];
        float gain_coefs[kGainOrder];
        float synth_window_buf[111];
        float synth_corr[kSynthOrder + 1];
        float synth_pred[kSynthOrder + 1];
        float gain_window_buf[38];
        float gain_corr[kGainOrder + 1];
        float gain_pred[kGainOrder + 1];
        float synth_mem[41];          // newest first
        float log_gains[kGainOrder];  // newest first
    };

    void decode_subframe(int phase, uint32_t gain_index, uint32_t shape_index, int16_t *output);
    void adapt(int phase);

    State s_{};
};

}  // namespace zb::ra

#endif
