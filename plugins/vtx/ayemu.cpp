/*
 * Guards an AyChip behind a marker and three default flags, and turns preset numbers into the
 * chip's level tables and stereo balances. ayemu_start has to run first, because the other calls
 * that take a structure test the marker and leave an unstarted one alone. A successful chip,
 * stereo or format selection clears its flag, and ayemu_render fills in whichever flags are still
 * set before it hands the buffer to the chip. A refused selection leaves its reason in a
 * per-thread pointer, while an unstarted structure is reported through vtx_message instead.
 */
#include "ayemu.h"

#include <initializer_list>

#include "vtx_messages.h"

namespace zb::vtx {
namespace {

using ay::AyChip;

constexpr int32_t kMarker = 0x41594D55;  // "AYMU"

// Points at string literals, so nobody frees it. It is null until a selection fails, and a later
// success does not reset it.
thread_local const char *t_last_error;

int fail(const char *error)
{
    t_last_error = error;
    return 0;
}

}  // namespace

int ayemu_check_ready(const ayemu_ay_t *emu)
{
    if (emu && emu->marker == kMarker)
        return 1;
    vtx_message("libayemu: passed pointer %p to uninitialized ayemu_ay_t structure\n", static_cast<const void *>(emu));
    return 0;
}

void ayemu_start(ayemu_ay_t *emu)
{
    emu->marker = kMarker;
    emu->chip_is_default = 1;
    emu->stereo_is_default = 1;
    emu->format_is_default = 1;
    emu->chip.reset();
}

void ayemu_clear_state(ayemu_ay_t *emu)
{
    if (ayemu_check_ready(emu))
        emu->chip.clearGenerators();
}

int ayemu_select_chip(ayemu_ay_t *emu, int kind, const int32_t *custom_table)
{
    if (!ayemu_check_ready(emu))
        return 0;
    bool custom = kind == kChipAyCustom || kind == kChipYmCustom;
    // Refused before any level is loaded, so a failed call leaves the chip's curve and its default
    // flag as they were.
    if (!custom && custom_table)
        return fail("For non-custom chip type 'custom_table' param must be NULL");
    switch (kind) {
    case 0:
    case 2:
        emu->chip.loadAyLevels(AyChip::kAyLevels);
        break;
    case 1:
    case 3:
        emu->chip.loadYmLevels(AyChip::kYmLevels);
        break;
    case 4:
        emu->chip.loadAyLevels(AyChip::kAyLevelsB);
        break;
    case 5:
        emu->chip.loadYmLevels(AyChip::kYmLevelsB);
        break;
    case kChipAyCustom:
    case kChipYmCustom:
        if (!custom_table)
            return fail("Incorrect chip type");
        if (kind == kChipAyCustom)
            emu->chip.loadAyLevels(custom_table);
        else
            emu->chip.loadYmLevels(custom_table);
        break;
    default:
        return fail("Incorrect chip type");
    }
    emu->chip_is_default = 0;
    return 1;
}

int ayemu_select_stereo(ayemu_ay_t *emu, int layout, const int32_t *custom_balance)
{
    if (!ayemu_check_ready(emu))
        return 0;
    if (layout != kStereoCustom && custom_balance)
        return fail("Stereo type not custom, 'custom_eq' parametr must be NULL");
    if (layout >= kStereoMono && layout <= kStereoCba) {
        // The curve already in the chip decides the table, so the chip must be selected before the
        // layout: layout 1 reads kAyLayouts[1] under an AY curve and kYmLayouts[1] otherwise.
        const auto &rows = emu->chip.state().chip_kind == AyChip::kAyCurve ? AyChip::kAyLayouts : AyChip::kYmLayouts;
        emu->chip.setBalance(rows[layout]);
    } else if (layout == kStereoCustom && custom_balance) {
        emu->chip.setBalance(custom_balance);
    } else {
        // The default flag is not touched on this path. If it is still 1, a request for layout 9
        // ends as ABC at the next render.
        return fail("Incorrect stereo type");
    }
    emu->stereo_is_default = 0;
    return 1;
}

int ayemu_select_format(ayemu_ay_t *emu, int rate, int channels, int bits)
{
    if (!ayemu_check_ready(emu))
        return 0;
    switch (emu->chip.setFormat(rate, channels, bits)) {
    case AyChip::FormatFault::kBits:
        return fail("Incorrect bits value");
    case AyChip::FormatFault::kChannels:
        return fail("Incorrect number of channels");
    case AyChip::FormatFault::kRate:
        return fail("Incorrect output sound freq");
    case AyChip::FormatFault::kNone:
        break;
    }
    emu->format_is_default = 0;
    return 1;
}

void ayemu_chip_clock(ayemu_ay_t *emu, int hz)
{
    if (ayemu_check_ready(emu))
        emu->chip.setClock(hz);
}

const char *ayemu_last_error() { return t_last_error; }

void ayemu_set_regs(ayemu_ay_t *emu, const uint8_t regs[14])
{
    if (!ayemu_check_ready(emu))
        return;
    // Registers 1, 3 and 5 carry the top 4 bits of 12-bit tone periods, hence 15; registers 8 to
    // 10 carry 4 volume bits and the envelope bit, hence 31.
    for (int r : {1, 3, 5})
        if (regs[r] > 15)
            vtx_message("ayemu_set_regs: warning: possible bad register data- R%d > %d\n", r, 15);
    for (int r : {8, 9, 10})
        if (regs[r] > 31)
            vtx_message("ayemu_set_regs: warning: possible bad register data- R%d > %d\n", r, 31);
    emu->chip.setRegisters(regs);
}

uint8_t *ayemu_render(ayemu_ay_t *emu, void *out, size_t bytes)
{
    if (!ayemu_check_ready(emu))
        return static_cast<uint8_t *>(out);
    // The chip's curve first: the stereo presets depend on it.
    if (emu->chip_is_default)
        ayemu_select_chip(emu, kChipAy, nullptr);
    if (emu->stereo_is_default)
        ayemu_select_stereo(emu, kStereoAbc, nullptr);
    if (emu->format_is_default)
        ayemu_select_format(emu, 44100, 2, 16);
    return emu->chip.render(out, bytes);
}

}  // namespace zb::vtx
