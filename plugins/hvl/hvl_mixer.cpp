// The output stage: each voice's step through its 640-byte buffer and the
// buffer's contents after a tick, the mixer, and 1/50-s renders.
#include <algorithm>
#include <cstring>

#include "hvl_replayer.h"

namespace zb::hvl {
namespace {

// A buffer position in 16.16 fixed point runs up to the buffer's span.
constexpr uint32_t kBufferSpan = uint32_t{kVoiceBufferBytes} << 16;
constexpr int kRendersPerSecond = 50;

uint32_t step_of(int period, double rate)
{
    period = std::max(period, kMinPeriod);  // a voice never played has period 0
    double step = static_cast<double>(232449441792.0f / static_cast<float>(period)) / rate;
    auto delta = static_cast<uint32_t>(step);
    if (delta > kBufferSpan)
        delta -= kBufferSpan;
    return delta == 0 ? 1 : delta;
}

// The wave of 4 << wave_length bytes repeated to fill the buffer, whose last
// byte repeats the first.
void fill_buffer(int8_t *buffer, const int8_t *wave, int wave_length)
{
    size_t length = size_t{4} << wave_length;
    for (size_t at = 0; at < kVoiceBufferBytes; at += length)
        memcpy(buffer + at, wave, length);
    buffer[kVoiceBufferBytes] = buffer[0];
}

// Frames a position can advance by `delta` before it wraps.
uint32_t frames_before_wrap(uint32_t &pos, uint32_t delta)
{
    if (pos >= kBufferSpan)
        pos -= kBufferSpan;
    return (kBufferSpan - 1 - pos) / delta + 1;
}

int16_t saturate(int32_t value) { return static_cast<int16_t>(std::clamp(value, -32768, 32767)); }

}  // namespace

void HvlVoiceOutput(HvlVoice &voice, double rate)
{
    if (!voice.track_on) {
        voice.voice_volume = 0;
        return;
    }
    voice.voice_volume = voice.audio_volume;
    if (voice.plant_period) {
        voice.plant_period = 0;
        voice.voice_period = voice.audio_period;
        voice.delta = step_of(voice.audio_period, rate);
    }
    if (voice.new_waveform && voice.audio_source) {
        if (voice.waveform == 3) {
            memcpy(voice.voice_buffer, voice.audio_source, kVoiceBufferBytes);
            voice.voice_buffer[kVoiceBufferBytes] = voice.voice_buffer[0];
        } else {
            fill_buffer(voice.voice_buffer, voice.audio_source, voice.wave_length);
        }
        voice.audio_pointer = voice.voice_buffer;
    }
    if (voice.ring_plant_period) {
        voice.ring_plant_period = 0;
        voice.ring_delta = step_of(voice.ring_audio_period, rate);
    }
    if (voice.ring_new_waveform && voice.ring_audio_source) {
        fill_buffer(voice.ring_buffer, voice.ring_audio_source, voice.wave_length);
        voice.ring_mix = voice.ring_buffer;
    }
}

void HvlMix(HvlTune &tune, uint32_t frames, int16_t *left, int16_t *right, size_t stride)
{
    while (frames > 0) {
        // Chunks end where a voice's position wraps, so the inner loop needs
        // no wrap test.
        uint32_t chunk = frames;
        for (int v = 0; v < tune.channels; ++v) {
            HvlVoice &voice = tune.voices[v];
            chunk = std::min(chunk, frames_before_wrap(voice.sample_pos, voice.delta));
            if (voice.ring_mix)
                chunk = std::min(chunk, frames_before_wrap(voice.ring_pos, voice.ring_delta));
        }
        for (uint32_t i = 0; i < chunk; ++i) {
            int32_t l = 0, r = 0;
            for (int v = 0; v < tune.channels; ++v) {
                HvlVoice &voice = tune.voices[v];
                int32_t s = voice.voice_buffer[voice.sample_pos >> 16];
                if (voice.ring_mix) {
                    s = (s * voice.ring_mix[voice.ring_pos >> 16]) >> 7;
                    voice.ring_pos += voice.ring_delta;
                }
                int32_t j = voice.voice_volume * s;
                voice.sample_pos += voice.delta;
                l += (j * voice.pan_left) >> 7;
                r += (j * voice.pan_right) >> 7;
            }
            // The sums fit 32 bits (16 voices x 64770 x gain 652); the mix
            // of loud voices does not fit 16 and is held at its limits.
            *left = saturate((l * tune.mix_gain) >> 8);
            *right = saturate((r * tune.mix_gain) >> 8);
            left += stride;
            right += stride;
        }
        frames -= chunk;
    }
}

uint32_t HvlRender(HvlTune &tune, int16_t *left, int16_t *right, size_t stride)
{
    uint32_t slot = tune.frequency / kRendersPerSecond;
    auto ticks = static_cast<uint32_t>(tune.speed_multiplier);
    // The slot's frames shared out whole: at speed 4, 221, 221, 220, 220.
    uint32_t share = slot / ticks, extra = slot % ticks;
    for (uint32_t t = 0; t < ticks; ++t) {
        HvlTick(tune);
        uint32_t frames = share + (t < extra ? 1 : 0);
        HvlMix(tune, frames, left, right, stride);
        left += frames * stride;
        right += frames * stride;
    }
    return slot;
}

}  // namespace zb::hvl
