// The sound processor: 512 KB of sound RAM, its register interface and DMA,
// 24 voices, the reverb, and the mixer that turns the interpreter's cycles
// into 44100 Hz stereo output and decides the song's end.
#ifndef ENGINES_PSF_SPU_H
#define ENGINES_PSF_SPU_H

#include <array>
#include <cstdint>

#include "services.h"
#include "spu_reverb.h"
#include "spu_voice.h"

namespace zb::psf {

class Console;

constexpr uint32_t kVoiceCount = 24;
constexpr uint32_t kCyclesPerSample = 384;
constexpr uint32_t kOutputFrames = 8192;    // the mixer's buffer, 0x8000 bytes
constexpr uint32_t kFlushThreshold = 1024;  // bytes that wait before an answer
constexpr int32_t kMasterGain = 128;        // of 256
constexpr uint64_t kNoEnd = UINT64_MAX;
constexpr uint32_t kMixRun = 256;  // output samples a voice renders at a time

// The last stage of every output sample: the master gain and the clamp to
// -32767..32767.
int16_t master_output(int64_t sum);

class Spu {
public:
    explicit Spu(Console &console) : console_(console) {}

    // Sound RAM and the output buffer; false when memory runs out.
    bool allocate(const Services &services);
    void release(const Services &services);
    // Clears voices, reverb, registers and sound RAM; the sample count
    // starts again.
    void init();
    // Resets the registers and voices (sustain level 1024, positions 0).
    void open();
    void set_sink(PcmSink sink) { sink_ = sink; }

    void write_register(uint32_t address, uint32_t value);
    uint32_t read_register(uint32_t address);
    // DMA channel 4: half-words between guest memory and sound RAM at the
    // transfer address.
    void dma_write(uint32_t guest_address, uint32_t half_words);
    void dma_read(uint32_t guest_address, uint32_t half_words);

    // Length and fade in ms; a length of -1 gives no end.
    void set_length(int32_t length_ms, int32_t fade_ms);
    // The song ends at the next sample.
    void end_now() { length_position_ = end_position_ = 0; }

    // Hands what waits over once more than 1024 bytes do.
    void flush()
    {
        if (fill_ * 2 > kFlushThreshold)
            deliver();
    }
    // Hands over whatever waits.
    void drain()
    {
        if (fill_)
            deliver();
    }
    // Runs the mixer for the cycles gone by; false at the song's end. Most
    // calls (one every 16 cycles) only add to the remainder.
    bool mix(uint32_t cycles)
    {
        cycle_remainder_ += cycles;
        return cycle_remainder_ < kCyclesPerSample || mix_samples();
    }

    uint8_t *sound_ram() { return sound_ram_; }
    Voice &voice(uint32_t i) { return voices_[i]; }
    uint64_t sample_count() const { return sample_count_; }
    uint32_t transfer_address() const { return transfer_address_; }

private:
    // Up to kMixRun output samples before the reverb and the fade.
    struct MixRun {
        std::array<int64_t, kMixRun> left;
        std::array<int64_t, kMixRun> right;
        std::array<int32_t, kMixRun> send_left;
        std::array<int32_t, kMixRun> send_right;
    };

    bool mix_samples();
    bool voices_independent(uint32_t count, bool reverb_on) const;
    void render_voice(uint32_t i, uint32_t count, bool reverb_on, MixRun &mix, uint32_t first);
    void finish_sample(MixRun &mix, uint32_t n, bool reverb_on);
    void write_voice_register(Voice &voice, uint32_t reg, uint32_t value);
    void key_on(uint32_t first, uint32_t bits);
    void set_modulation(uint32_t first, uint32_t bits);
    bool fetch_samples(Voice &voice);
    void decode_block(Voice &voice);
    int32_t noise_sample(Voice &voice);
    void modulate(uint32_t i, int32_t output);
    void produce(int64_t left, int64_t right);
    void deliver();

    Console &console_;
    uint8_t *sound_ram_ = nullptr;
    int16_t *output_ = nullptr;
    uint32_t fill_ = 0;  // int16 values waiting in output_
    PcmSink sink_{};

    std::array<Voice, kVoiceCount> voices_{};
    std::array<uint16_t, 256> shadow_{};
    Reverb reverb_;
    uint32_t control_ = 0;
    uint32_t status_ = 0;
    uint32_t irq_address_ = 0;
    uint32_t irq_register_ = 0;
    bool irq_address_set_ = false;
    uint32_t transfer_address_ = 0;
    uint32_t reverb_mask_ = 0;
    uint32_t noise_state_ = 1;

    int64_t cycle_remainder_ = 0;
    uint64_t sample_count_ = 0;
    uint64_t length_position_ = kNoEnd;
    uint64_t end_position_ = kNoEnd;
};

}  // namespace zb::psf

#endif
