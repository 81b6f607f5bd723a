// The RealAudio 14.4 decoder: 20-byte frames of 160 samples at 8000 Hz, a
// backward-adaptive CELP with ten reflection coefficients per frame and, per
// 40-sample subblock, a pitch lag, two fixed codebook entries and a gain
// row. All arithmetic is 32-bit integer.
#ifndef PLUGINS_RA_RA144_H
#define PLUGINS_RA_RA144_H

#include <cstdint>

namespace zb::ra {

class Ra144Decoder {
public:
    static constexpr uint32_t kFrameBytes = 20;
    static constexpr uint32_t kFrameSamples = 160;
    static constexpr uint32_t kSubblockSamples = 40;
    static constexpr uint32_t kHistorySamples = 146;
    static constexpr uint32_t kOrder = 10;

    // Decodes one frame into 160 samples.
    void decode(const uint8_t *frame, int16_t *output);

    // The frame's fields, as unpacked.
    struct Subblock {
        uint32_t lag, codebook1, codebook2, gain;
    };
    struct Fields {
        uint32_t energy;
        uint32_t reflection[kOrder];
        Subblock subblock[4];
    };
    static Fields unpack(const uint8_t *frame);

    // The table values and building blocks, exposed for their tests.
    static uint32_t energy_of(uint32_t index);
    static int32_t reflection_of(uint32_t coefficient, uint32_t index);
    static uint32_t t_sqrt(uint32_t x);
    static uint32_t rms(const int32_t *reflection, uint32_t factor);
    static void step_up(const int32_t *reflection, int32_t *predictor);
    // False when the set is unstable.
    static bool step_down(const int32_t *predictor, int32_t *reflection);

private:
    // Everything starts at zero; the state runs for the whole stream.
    struct State {
        uint32_t energy;
        uint32_t prev_energy;
        int32_t refl[kOrder], refl_prev[kOrder];
        int32_t lpc[kOrder], lpc_prev[kOrder];
        uint32_t sub_gain[4];
        int16_t sub_lpc[4][kOrder];
        int16_t history[kHistorySamples];  // the last excitation, oldest first
        int16_t synth_memory[kOrder];      // the last filter outputs, oldest first
    };

    void interpolate(uint32_t n, const int32_t *refl, const int32_t *lpc, uint32_t gain, const int32_t *other);
    void decode_subblock(uint32_t n, const Subblock &fields, int16_t *output);

    State s_{};
};

}  // namespace zb::ra

#endif
