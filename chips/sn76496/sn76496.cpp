/*
 * Turns register bytes into half-period lengths and amplitudes, then renders by counting down to
 * each channel's next edge. write() remembers the latched register between bytes, and render()
 * splits long requests into runs. For each sample, render_run() measures how long each channel was
 * high, weights that by its amplitude and adds the four. Countdowns and output states persist in
 * state_, so consecutive calls continue the same waves.
 */
#include "sn76496/sn76496.h"

#include <algorithm>

namespace zb::sn76496 {

namespace {

// Amplitude by attenuation, 2 dB per step; 15 is silent.
constexpr int32_t kAmplitudes[16] = {10922, 8675, 6891, 5473, 4348, 3453, 2743, 2179,
                                     1731,  1374, 1092, 867,  689,  547,  434,  0};

constexpr uint32_t kNoiseStart = 0x0F35;
// What a muted channel adds: below the output's resolution.
constexpr uint32_t kMutedLevel = 128;

}  // namespace

Sn76496::Sn76496(uint32_t clock, uint32_t rate)
{
    state_.sample_rate = int32_t(rate);
    // A period step lasts 16 clocks: at 3579580 Hz and 44100 samples per second, 12918 units of
    // 1/65536 sample.
    state_.tone_unit = uint32_t(rate * 65536.0 * 16.0 / clock);
    for (int r = 1; r < 8; r += 2)
        state_.regs[r] = 15;
    for (int c = 0; c < 4; ++c)
        state_.half_period[c] = state_.countdown[c] = int32_t(state_.tone_unit);
    state_.out_state[3] = 1;
    state_.shift_register = kNoiseStart;
}

void Sn76496::update_tone_period(int channel)
{
    int32_t period = int32_t(state_.tone_unit) * state_.regs[2 * channel];
    // Period 0 counts as 1, since a half period of 0 would keep the edge loop in render_run() from
    // ending.
    state_.half_period[channel] = period ? period : int32_t(state_.tone_unit);
    if (channel == 2 && noise_rate() == 3)
        state_.half_period[3] = 2 * state_.half_period[2];
}

void Sn76496::write(uint8_t data)
{
    if (data & 0x80) {
        int r = data >> 4 & 7;
        state_.latched_register = r;
        state_.regs[r] = (state_.regs[r] & 0x3F0) | (data & 0x0F);
        if (r & 1) {
            state_.amplitude[r / 2] = kAmplitudes[data & 0x0F];
        } else if (r < 6) {
            update_tone_period(r / 2);
        } else {
            state_.feedback_mask = state_.regs[6] & 4 ? kWhiteNoise : kPeriodicNoise;
            // Rates 0 to 2 give 32, 64 or 128 period steps; rate 3 follows the third tone.
            state_.half_period[3] =
                noise_rate() == 3 ? 2 * state_.half_period[2] : int32_t(state_.tone_unit << (5 + noise_rate()));
            state_.shift_register = kNoiseStart;
            state_.out_state[3] = 1;
        }
        return;
    }
    int r = state_.latched_register;
    // Data bytes after a latched attenuation or noise control are ignored.
    if (r == 0 || r == 2 || r == 4) {
        state_.regs[r] = (state_.regs[r] & 0x0F) | ((data & 0x3F) << 4);
        update_tone_period(r / 2);
    }
}

void Sn76496::render(int16_t *buffer, int32_t count, uint32_t channel_mask)
{
    for (int32_t done = 0; done < count; done += kMaxRun)
        render_run(buffer + done, std::min(count - done, kMaxRun), channel_mask);
}

void Sn76496::render_run(int16_t *buffer, int32_t count, uint32_t channel_mask)
{
    State &s = state_;
    // A silent channel's counter is carried past the whole call at once.
    for (int c = 0; c < 4; ++c)
        if (s.amplitude[c] == 0 && s.countdown[c] <= count * kSampleStep)
            s.countdown[c] += count * kSampleStep;

    for (int32_t i = 0; i < count; ++i) {
        int32_t high[4];
        for (int c = 0; c < 3; ++c) {
            // Time high is credited up to the next edge, and the part past the sample's end is
            // taken off below. A low channel with 20000 left and a half period of 50000 gets 50000
            // - 4464 = 45536.
            int32_t h = s.out_state[c] ? s.countdown[c] : 0;
            s.countdown[c] -= kSampleStep;
            while (s.countdown[c] <= 0) {
                s.countdown[c] += s.half_period[c];
                if (s.countdown[c] > 0) {
                    s.out_state[c] ^= 1;
                    if (s.out_state[c])
                        h += s.half_period[c];
                    break;
                }
                // Two edges passed: the state is unchanged, and exactly one of the two halves was
                // high.
                s.countdown[c] += s.half_period[c];
                h += s.half_period[c];
            }
            if (s.out_state[c])
                h -= s.countdown[c];
            high[c] = h;
        }

        int32_t h = 0;
        int32_t left = kSampleStep;
        do {
            // Noise goes one shift at a time, because each new level depends on the register.
            int32_t next = std::min(s.countdown[3], left);
            if (s.out_state[3])
                h += s.countdown[3];
            s.countdown[3] -= next;
            if (s.countdown[3] <= 0) {
                s.shift_register = shift_noise(s.shift_register, s.feedback_mask);
                s.out_state[3] = int32_t(s.shift_register & 1);
                s.countdown[3] += s.half_period[3];
                if (s.out_state[3])
                    h += s.half_period[3];
            }
            if (s.out_state[3])
                h -= s.countdown[3];
            left -= next;
        } while (left > 0);
        high[3] = h;

        uint32_t level = 0;
        for (int c = 0; c < 4; ++c)
            level += channel_mask >> c & 1 ? uint32_t(high[c]) * uint32_t(s.amplitude[c]) : kMutedLevel;
        // Three channels at full level reach 32766 and fit; a fourth can pass the limit, so the
        // sum is clamped.
        buffer[i] = int16_t(level > 0x7FFF0000u ? 0x7FFF : level >> 16);
    }
}

}  // namespace zb::sn76496
