// The SN76496 sound generator: three square-wave tones and one noise
// channel, each with a 4-bit attenuation, rendered as unipolar levels 0 to
// 32767. Each square wave's edges are timed to 1/65536 of an output sample:
// a sample holds how long each channel was high during it.
#ifndef CHIPS_SN76496_SN76496_H
#define CHIPS_SN76496_SN76496_H

#include <cstdint>

namespace zb::sn76496 {

class Sn76496 {
public:
    static constexpr uint32_t kNominalClock = 3579580;
    static constexpr int32_t kSampleStep = 65536;  // one output sample
    // Longest run rendered at once: a silent channel's counter is carried
    // past a whole run, and holds two runs in 32 bits.
    static constexpr int32_t kMaxRun = 8192;
    static constexpr uint32_t kWhiteNoise = 0x12000, kPeriodicNoise = 0x8000;

    struct State {
        int32_t sample_rate;
        uint32_t tone_unit;  // one period step in 1/65536 output samples
        int32_t regs[8];     // 0, 2, 4 tone periods; 1, 3, 5, 7 attenuations; 6 noise control
        int32_t latched_register;
        int32_t amplitude[4];
        uint32_t shift_register;
        uint32_t feedback_mask;  // 0 until the first noise-control write: noise dies out
        int32_t half_period[4];
        int32_t countdown[4];
        int32_t out_state[4];
    };

    // The silent start state: every attenuation 15.
    Sn76496(uint32_t clock, uint32_t rate);

    void write(uint8_t data);

    // Renders `count` levels; bits 0 to 3 of
    // `channel_mask` let tones 1 to 3 and the noise sound.
    void render(int16_t *buffer, int32_t count, uint32_t channel_mask);

    // One step of the noise shift register.
    static uint32_t shift_noise(uint32_t value, uint32_t feedback_mask)
    {
        return (value & 1 ? value ^ feedback_mask : value) >> 1;
    }

    const State &state() const { return state_; }

private:
    void update_tone_period(int channel);
    void render_run(int16_t *buffer, int32_t count, uint32_t channel_mask);
    int32_t noise_rate() const { return state_.regs[6] & 3; }

    State state_{};
};

}  // namespace zb::sn76496

#endif
