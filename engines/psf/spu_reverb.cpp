/*
 * Runs an echo over a work area that reaches to the top of sound RAM. process() takes one output
 * sample at a time and filters input and output through rings of 8 entries, while step() computes
 * the echo on every second call. The work area is addressed relative to current_, which moves one
 * word per step, so wrap() has to bring each address back into the area.
 */
#include "spu_reverb.h"

namespace zb::psf {

namespace {

// The 8-tap filter on the reverb's input and output.
constexpr std::array<int32_t, 8> kFir = {0x503, 0x14e0, 0x2a8f, 0x3b8b, 0x3b8b, 0x2a8f, 0x14e0, 0x503};

// The position names the oldest entry. The taps add up to 65530, so shifting the sum by 16 gives a
// gain just under 1, and by 15 just under 2.
int64_t fir(const std::array<int32_t, 8> &ring, uint32_t position)
{
    int64_t sum = 0;
    for (uint32_t k = 0; k < 8; ++k)
        sum += int64_t{kFir[k]} * ring[(position + k) & 7];
    return sum;
}

}  // namespace

void Reverb::write_register(uint32_t offset, uint32_t value)
{
    // The first register (0xc0) is unsigned, the others signed.
    registers_[(offset - 0xc0) / 2] = offset == 0xc0 ? static_cast<int32_t>(value) : static_cast<int16_t>(value);
}

void Reverb::write_work_area(uint32_t value)
{
    if (value < 0x201 || value > 0xfffe) {
        start_ = 0;
        return;
    }
    // Units of 8 bytes are 4 words: 0x201 gives word 0x804. Writing the same start again leaves
    // current_ where it is, so a running echo goes on undisturbed.
    uint32_t start = value * 4;
    if (start != start_)
        current_ = start;
    start_ = start;
}

// A word index into the work area. Past the top it comes back at the start;
// below the start it is folded down from 0x3ffff, one word short of the
// area's size (so the hardware's programs have heard it).
uint32_t Reverb::wrap(int64_t word) const
{
    int64_t span = kSoundRamWords - int64_t{start_};
    // With start_ at 0x3f000, word 0x40000 comes back to 0x3f000, while 0x3efff goes to 0x3fffe.
    if (word > kSoundRamWords - 1)
        word -= (word - (kSoundRamWords - 1) + span - 1) / span * span;
    if (word < start_)
        word += (start_ - word + span - 2) / (span - 1) * (span - 1);
    return static_cast<uint32_t>(word) & (kSoundRamWords - 1);
}

int32_t Reverb::get(const uint8_t *ram, uint32_t word) const
{
    const uint8_t *p = ram + 2 * word;
    return static_cast<int16_t>(p[0] | p[1] << 8);
}

void Reverb::put(uint8_t *ram, uint32_t word, int64_t value) const
{
    value = value < -32768 ? -32768 : value > 32767 ? 32767 : value;
    uint8_t *p = ram + 2 * word;
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

void Reverb::process(uint8_t *sound_ram, int32_t send_left, int32_t send_right, bool active, int64_t &left,
                     int64_t &right)
{
    in_left_[in_position_] = send_left;
    in_right_[in_position_] = send_right;
    in_position_ = (in_position_ + 1) & 7;
    int64_t result_left = 0;
    int64_t result_right = 0;
    // The position is odd on every second call, beginning with the first. The other calls put 0
    // into the output ring, and the shift by 15 in all below makes up for those zeros.
    if (in_position_ & 1) {
        if (!active)
            return;
        step(sound_ram, result_left, result_right);
    }
    out_left_[out_position_] = static_cast<int32_t>(result_left);
    out_right_[out_position_] = static_cast<int32_t>(result_right);
    out_position_ = (out_position_ + 1) & 7;
    left += (fir(out_left_, out_position_) >> 8) >> 7;
    right += (fir(out_right_, out_position_) >> 8) >> 7;
}

void Reverb::step(uint8_t *ram, int64_t &out_left, int64_t &out_right)
{
    auto g = [&](uint32_t offset) -> int64_t { return get(ram, at(offset)); };
    auto g_minus = [&](uint32_t x, uint32_t y) -> int64_t {
        return get(ram, wrap(int64_t{current_} + 4 * (int64_t{reg(x)} - reg(y))));
    };
    // Writes one word ahead: current_ moves by one per step, so g() with the same offset reads
    // this value in the next step.
    auto put1 = [&](uint32_t offset, int64_t value) { put(ram, wrap(int64_t{at(offset)} + 1), value); };

    int64_t in_left = ((fir(in_left_, in_position_) >> 8) >> 8) * reg(0xfc) >> 15;
    int64_t in_right = ((fir(in_right_, in_position_) >> 8) >> 8) * reg(0xfe) >> 15;

    int64_t ce = reg(0xce);
    int64_t a0 = (g(0xe0) * ce >> 15) + in_left;
    int64_t a1 = (g(0xe2) * ce >> 15) + in_right;
    int64_t b0 = (g(0xf2) * ce >> 15) + in_left;
    int64_t b1 = (g(0xf0) * ce >> 15) + in_right;

    int64_t c4 = reg(0xc4);
    // Blends the new value with the one from the step before, 0x8000 standing for 1: with c4 at
    // 0x4000, a new 1000 and an old 200 store 600.
    put1(0xd4, (a0 * c4 >> 15) + (g(0xd4) * (0x8000 - c4) >> 15));
    put1(0xd6, (a1 * c4 >> 15) + (g(0xd6) * (0x8000 - c4) >> 15));
    put1(0xe4, (b0 * c4 >> 15) + (g(0xe4) * (0x8000 - c4) >> 15));
    put1(0xe6, (b1 * c4 >> 15) + (g(0xe6) * (0x8000 - c4) >> 15));

    int64_t x0 = (g(0xd8) * reg(0xc6) >> 15) + (g(0xdc) * reg(0xc8) >> 15) + (g(0xe8) * reg(0xca) >> 15) +
                 (g(0xec) * reg(0xcc) >> 15);
    int64_t x1 = (g(0xda) * reg(0xc6) >> 15) + (g(0xde) * reg(0xc8) >> 15) + (g(0xea) * reg(0xca) >> 15) +
                 (g(0xee) * reg(0xcc) >> 15);

    int64_t f0 = g_minus(0xf4, 0xc0);
    int64_t f1 = g_minus(0xf6, 0xc0);
    int64_t g0 = g_minus(0xf8, 0xc2);
    int64_t g1 = g_minus(0xfa, 0xc2);

    int64_t d0 = reg(0xd0);
    // For d0 of 0 or more this equals d0 - 0x8000: 0x2000 becomes -0x6000.
    int64_t d0_flipped = static_cast<int32_t>(static_cast<uint32_t>(reg(0xd0)) ^ 0xffff8000u);
    int64_t d2 = reg(0xd2);
    put(ram, at(0xf4), x0 - (f0 * d0 >> 15));
    put(ram, at(0xf6), x1 - (f1 * d0 >> 15));
    put(ram, at(0xf8), (x0 * d0 >> 15) - (f0 * d0_flipped >> 15) - (g0 * d2 >> 15));
    put(ram, at(0xfa), (x1 * d0 >> 15) - (f1 * d0_flipped >> 15) - (g1 * d2 >> 15));

    // Reads back what was just stored, so the output is built from values already clamped by
    // put().
    out_left = (g(0xf4) + g(0xf8)) / 3 * output_volume_[0] >> 14;
    out_right = (g(0xf6) + g(0xfa)) / 3 * output_volume_[1] >> 14;

    current_ = current_ + 1 > kSoundRamWords - 1 ? start_ : current_ + 1;
}

}  // namespace zb::psf
