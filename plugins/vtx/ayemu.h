// The VTX player's calls into its AY/YM emulator (the chip itself is
// zb::ay::AyChip): a marker that says the structure was started, the chip
// and stereo presets by number, the defaults a render falls back on, and
// the messages and errors of a wrong call.
//
// Usage: ayemu_start, the selections, then per player period ayemu_set_regs
// with the 14 register values and ayemu_render for that period's samples.
// Every operation first checks that the structure was started.
#ifndef PLUGINS_VTX_AYEMU_H
#define PLUGINS_VTX_AYEMU_H

#include <cstddef>
#include <cstdint>

#include <ay/ay_chip.h>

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
    int32_t marker;
    // Set by ayemu_start, cleared by the matching selection; the first
    // render selects the defaults still set (AY curve, ABC, 44100 Hz 16-bit
    // stereo).
    int32_t chip_is_default;
    int32_t stereo_is_default;
    int32_t format_is_default;
    ay::AyChip chip;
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

// Takes registers 0 to 13 of one frame; warns of values the chip does not
// hold and uses them anyway.
void ayemu_set_regs(ayemu_ay_t *emu, const uint8_t regs[14]);
// AyChip::render after the defaults; `out` when `emu` was not started.
uint8_t *ayemu_render(ayemu_ay_t *emu, void *out, size_t bytes);

}  // namespace zb::vtx

#endif
