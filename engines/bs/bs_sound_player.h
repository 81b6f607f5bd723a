// The four Soundmon voices mixed into 8-bit output at 44100 Hz, one 50 Hz
// tick (882 frames) per Mix. Each voice steps through unsigned 8-bit sample
// or wave bytes at its own frequency, at most one byte per output sample.
#ifndef ENGINES_BS_BS_SOUND_PLAYER_H
#define ENGINES_BS_BS_SOUND_PLAYER_H

#include <array>
#include <cstdint>
#include <span>

#include "bs_module.h"

namespace zb::bs {

// One voice. Positions from `window_start` up to `window_start` +
// `window_length` read from `window_data` instead of `data` (a synth
// voice's working copy of its wave).
struct LChannel {
    const uint8_t *data = nullptr;
    uint32_t length = 0;  // bytes at `data`
    uint32_t repeat_start = 0;
    uint32_t repeat_length = 0;  // a loop when above 2
    const uint8_t *window_data = nullptr;
    uint32_t window_start = 0;
    uint32_t window_length = 0;  // 0: no window
    uint8_t volume = 0;          // 0-64
    uint8_t side = 1;            // 1: the first (left) output byte; 0: the second
    uint32_t position = 0;
    bool active = false;
    bool silent = false;  // a frequency of 0 or below: the voice holds still and sounds nothing
    double fraction = 0.0;
    double samples_per_byte = 0.0;

    void SetPlayBuffer(const uint8_t *bytes, uint32_t size, uint32_t loop_start, uint32_t loop_length);
    void Update(const uint8_t *window, uint32_t start, uint32_t size);
    void SetFrequency(int32_t frequency);
    // One output sample: the voice's byte on its side, 128 on the other.
    void GetNextBytes(uint8_t &first, uint8_t &second);

private:
    void Advance();
};

class LSoundPlayer {
public:
    static constexpr int kVoices = Module::kVoices;
    static constexpr uint32_t kRate = 44100;
    static constexpr uint32_t kFramesPerTick = kRate / 50;
    static constexpr int kMaxVolume = 64;

    LSoundPlayer(const Module &module, bool stereo) : module_(module), stereo_(stereo) {}

    // Voice operations ignore a voice outside 0-3 and then return false.
    // Play also fails for an instrument outside 1-15.
    bool Play(int voice, int instrument, int32_t frequency, int volume);
    bool Stop(int voice);
    // A frequency of 0 or below silences the voice until the next one.
    bool SetFrequency(int voice, int32_t frequency);
    bool SetVolume(int voice, int volume);
    // Pan 0 or above is the right side in stereo; mono puts every voice on the left.
    bool SetPan(int voice, int pan);
    // The voice reads `length` positions from `start` on from `data`.
    bool Update(int voice, const uint8_t *data, uint32_t start, uint32_t length);

    // Renders one tick: unsigned bytes, left and right alternating in stereo.
    std::span<const uint8_t> Mix();

    const LChannel &channel(int voice) const { return channels_[voice]; }

private:
    LChannel *find(int voice) { return voice >= 0 && voice < kVoices ? &channels_[voice] : nullptr; }

    const Module &module_;
    bool stereo_;
    std::array<LChannel, kVoices> channels_{};
    std::array<uint8_t, kFramesPerTick * 2> mix_buffer_{};
};

}  // namespace zb::bs

#endif
