// The sound processor's reverb: a work area in sound RAM that echoes the
// voices sent to it, run at half the output rate.
#ifndef ENGINES_PSF_SPU_REVERB_H
#define ENGINES_PSF_SPU_REVERB_H

#include <array>
#include <cstdint>

namespace zb::psf {

constexpr uint32_t kSoundRamBytes = 0x80000;
constexpr uint32_t kSoundRamWords = kSoundRamBytes / 2;

class Reverb {
public:
    // The 32 registers at 0x1f801dc0-0x1f801dfe, by offset from 0x1f801d00.
    void write_register(uint32_t offset, uint32_t value);
    // The work area register: 0x201-0xfffe places it (in units of 8
    // bytes), anything else turns the reverb off.
    void write_work_area(uint32_t value);
    void set_output_volume(uint32_t channel, int32_t volume) { output_volume_[channel] = volume; }
    bool enabled() const { return start_ != 0; }
    // The first 16-bit word of the work area (the reverb writes only from
    // there to the top of sound RAM).
    uint32_t work_area_start() const { return start_; }

    // One output sample's share: takes the voices' sends and adds the
    // reverb's output to left and right. `active` is control bit 7.
    void process(uint8_t *sound_ram, int32_t send_left, int32_t send_right, bool active, int64_t &left, int64_t &right);

    uint32_t current() const { return current_; }

private:
    int32_t reg(uint32_t offset) const { return registers_[(offset - 0xc0) / 2]; }
    uint32_t wrap(int64_t word) const;
    uint32_t at(uint32_t offset) const { return wrap(int64_t{current_} + 4 * int64_t{reg(offset)}); }
    int32_t get(const uint8_t *ram, uint32_t word) const;
    void put(uint8_t *ram, uint32_t word, int64_t value) const;
    void step(uint8_t *sound_ram, int64_t &out_left, int64_t &out_right);

    uint32_t start_ = 0;  // 16-bit word indexes into sound RAM; 0: off
    uint32_t current_ = 0;
    std::array<int32_t, 32> registers_{};
    std::array<int32_t, 2> output_volume_{};
    std::array<int32_t, 8> in_left_{}, in_right_{}, out_left_{}, out_right_{};
    uint32_t in_position_ = 0;
    uint32_t out_position_ = 0;
};

}  // namespace zb::psf

#endif
