// The AY-3-8912 / YM2149 emulator of the VTX player: three tone generators,
// one noise generator and one envelope generator counted in chip ticks (one
// tick = 8 clock cycles), a choice of volume curves and of stereo layouts.
//
// Usage: ayemu_start, the selections, then per player period ayemu_set_regs
// with the 14 register values and ayemu_render for that period's samples.
// Every operation first checks that the structure was started.
#ifndef PLUGINS_VTX_AYEMU_H
#define PLUGINS_VTX_AYEMU_H

#include <cstddef>
#include <cstdint>

namespace zb::vtx {

// Volume curves for ayemu_select_chip: 0 and 2 AY, 1 and 3 YM, 4 a second AY
// curve, 5 a second YM curve, 8 and 9 a caller's AY (16) or YM (32) table.
enum {
    kChipAy = 0,
    kChipYm = 1,
    kChipAyCustom = 8,
    kChipYmCustom = 9,
};

// Stereo layouts for ayemu_select_stereo: 0 to 6, or 255 with a caller's
// six percentages (A left, A right, B left, B right, C left, C right).
enum {
    kStereoMono = 0,
    kStereoAbc = 1,
    kStereoCba = 6,
    kStereoCustom = 255,
};

struct ayemu_ay_t {
    int32_t level_table[32];
    int32_t chip_kind;  // 0 AY curve, 1 YM curve
    int32_t clock_hz;
    int32_t balance[6];  // A left, A right, B left, B right, C left, C right

    // Register state.
    int32_t tone_period[3];
    int32_t noise_period;
    int32_t tone_enabled[3];
    int32_t noise_enabled[3];
    int32_t volume[3];
    int32_t env_enabled[3];
    int32_t env_period;
    int32_t env_shape;

    // Output format.
    int32_t out_rate;
    int32_t out_channels;
    int32_t out_bits;

    int32_t marker;
    int32_t chip_is_default;
    int32_t stereo_is_default;
    int32_t format_is_default;
    int32_t dirty;

    // Generators.
    int32_t tone_bit[3];
    int32_t noise_bit;
    int32_t tone_count[3];
    int32_t noise_count;
    int32_t env_count;
    int32_t env_pos;  // 0..127
    uint32_t noise_seed;

    // Derived by the render after any setting changed. A sample spans
    // tacts_per_sample ticks plus one more whenever the carried remainder
    // (tact_remainder per sample, out of 8 x out_rate) completes a tick, so
    // the average tick rate is exactly clock / 8 and tones keep their pitch.
    // A sample is the mean level of its ticks over amp_divisor, the level of
    // one tick with all three channels at full level on the louder side.
    int32_t tacts_per_sample;
    int64_t tact_remainder;
    int64_t tact_carry;
    int32_t amp_divisor;
    int32_t channel_levels[6][32];
};

// 1 when `emu` was started; otherwise says so (vtx_messages.h).
int ayemu_check_ready(const ayemu_ay_t *emu);
// Clock 1773400 Hz, every selection at its default, then ayemu_clear_state.
void ayemu_start(ayemu_ay_t *emu);
// Generators back to their power-on state.
void ayemu_clear_state(ayemu_ay_t *emu);

// The selections return 1, or 0 with ayemu_last_error() saying why.
int ayemu_select_chip(ayemu_ay_t *emu, int kind, const int32_t *custom_table);
int ayemu_select_stereo(ayemu_ay_t *emu, int layout, const int32_t *custom_balance);
int ayemu_select_format(ayemu_ay_t *emu, int rate, int channels, int bits);
void ayemu_chip_clock(ayemu_ay_t *emu, int hz);
// The last selection error of this thread, or NULL.
const char *ayemu_last_error();

// Takes registers 0 to 13 of one frame.
void ayemu_set_regs(ayemu_ay_t *emu, const uint8_t regs[14]);
// Renders `bytes` worth of whole frames into `out`: 16-bit samples as native
// int16_t (three channels at full level peak at 25088), 8-bit ones as
// unsigned bytes. Returns the address
// after the last byte written (`out` when `emu` was not started).
uint8_t *ayemu_render(ayemu_ay_t *emu, void *out, size_t bytes);

// The shared envelope table: levels 0..31 of the 16 shapes at positions
// 0..127. Built on first use.
using EnvelopeTable = uint8_t[16][128];
const EnvelopeTable &ayemu_envelope_table();

// One step of the 17-bit noise shift register.
constexpr uint32_t ayemu_next_noise_seed(uint32_t seed)
{
    uint32_t feedback = ((seed >> 16) ^ (seed >> 13)) & 1;
    return ((seed * 2 + 1) ^ feedback) & 0x1FFFF;
}

}  // namespace zb::vtx

#endif
