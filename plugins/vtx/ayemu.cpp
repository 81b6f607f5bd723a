#include "ayemu.h"

#include "vtx_messages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zb::vtx {
namespace {

constexpr int32_t kMarker = 0x41594D55;  // "AYMU"
constexpr int32_t kDefaultClock = 1773400;
// The peak of three channels at full level: 98 x 256, the level that the
// player heard from the 8-bit-wide output of old, so the mix leaves room
// and no sum overflows.
constexpr int64_t kFullScale = 25088;

// Volume curves, 16 AY levels (each fills two of the 32 entries) or 32 YM.
constexpr int32_t kAyCurve[16] = {0,     513,   828,   1239,  1923,  3238,  4926,  9110,
                                  10344, 17876, 24682, 30442, 38844, 47270, 56402, 65535};
constexpr int32_t kYmCurve[32] = {0,     0,     190,   286,   375,   470,   560,   664,   866,   1130,  1515,
                                  1803,  2253,  2848,  3351,  3862,  4844,  6058,  7290,  8559,  10474, 12878,
                                  15297, 17787, 21500, 26172, 30866, 35676, 42664, 50986, 58842, 65535};
constexpr int32_t kAyCurveB[16] = {0,     836,   1212,  1773,  2619,  3875,  5397,  8823,
                                   10392, 16706, 23339, 29292, 36969, 46421, 55195, 65535};
constexpr int32_t kYmCurveB[32] = {0,     0,     248,   450,   670,   826,   1010,  1239,  1552,  1919,  2314,
                                   2626,  3131,  3778,  4407,  5031,  5968,  7161,  8415,  9622,  11421, 13689,
                                   15957, 18280, 21759, 26148, 30523, 34879, 41434, 49404, 57492, 65535};

// Stereo layouts 0..6 (MONO, ABC, ACB, BAC, BCA, CAB, CBA) in percent.
constexpr int32_t kAyLayouts[7][6] = {
    {100, 100, 100, 100, 100, 100}, {100, 33, 70, 70, 33, 100}, {100, 33, 33, 100, 70, 70}, {70, 70, 100, 33, 33, 100},
    {33, 100, 100, 33, 70, 70},     {70, 70, 33, 100, 100, 33}, {33, 100, 70, 70, 100, 33},
};
constexpr int32_t kYmLayouts[7][6] = {
    {100, 100, 100, 100, 100, 100}, {100, 5, 70, 70, 5, 100}, {100, 5, 5, 100, 70, 70}, {70, 70, 100, 5, 5, 100},
    {5, 100, 100, 5, 70, 70},       {70, 70, 5, 100, 100, 5}, {5, 100, 70, 70, 100, 5},
};

thread_local const char *t_last_error;

int fail(const char *error)
{
    t_last_error = error;
    return 0;
}

void load_table_ay(ayemu_ay_t *emu, const int32_t *levels)
{
    for (int i = 0; i < 32; ++i)
        emu->level_table[i] = levels[i / 2];
    emu->chip_kind = kChipAy;
}

void load_table_ym(ayemu_ay_t *emu, const int32_t *levels)
{
    memcpy(emu->level_table, levels, sizeof emu->level_table);
    emu->chip_kind = kChipYm;
}

// Envelope shape bits: 3 continue, 2 attack, 1 alternate, 0 hold.
void build_envelope_shape(int shape, uint8_t *out)
{
    int dir = shape & 4 ? 1 : -1;
    int v = shape & 4 ? -1 : 32;
    bool hold = false;
    for (int pos = 0; pos < 128; ++pos) {
        if (!hold) {
            v += dir;
            if (v < 0 || v > 31) {
                if (!(shape & 8)) {
                    v = 0;
                    hold = true;
                } else {
                    if (shape & 2)
                        dir = -dir;
                    v = dir > 0 ? 0 : 31;
                    if (shape & 1) {
                        hold = true;
                        v = dir > 0 ? 31 : 0;
                    }
                }
            }
        }
        out[pos] = static_cast<uint8_t>(v);
    }
}

// Everything that depends on the selections, recomputed only when one of
// them changed.
void prepare(ayemu_ay_t *emu)
{
    if (emu->chip_is_default)
        ayemu_select_chip(emu, kChipAy, nullptr);
    if (emu->stereo_is_default)
        ayemu_select_stereo(emu, kStereoAbc, nullptr);
    if (emu->format_is_default)
        ayemu_select_format(emu, 44100, 2, 16);

    // One tick is 8 clock cycles: clock / (8 x rate) ticks per sample.
    int64_t clock = std::max<int64_t>(emu->clock_hz, 0);
    int64_t denominator = int64_t{8} * emu->out_rate;
    emu->tacts_per_sample = static_cast<int32_t>(clock / denominator);
    emu->tact_remainder = clock % denominator;
    emu->tact_carry = 0;

    for (int n = 0; n < 6; ++n)
        for (int m = 0; m < 32; ++m)
            emu->channel_levels[n][m] =
                static_cast<int32_t>(emu->balance[n] * static_cast<double>(emu->level_table[m] / 2) / 100.0);
    // One tick of all three channels at full level on the louder side.
    int64_t left = int64_t{emu->channel_levels[0][31]} + emu->channel_levels[2][31] + emu->channel_levels[4][31];
    int64_t right = int64_t{emu->channel_levels[1][31]} + emu->channel_levels[3][31] + emu->channel_levels[5][31];
    emu->amp_divisor = static_cast<int32_t>(std::clamp<int64_t>(std::max(left, right), 0, INT32_MAX));
    emu->dirty = 0;
}

// A sample's value: the mean of its ticks' levels, scaled so that all
// three channels at full level give kFullScale on the louder side. A clock
// below one tick per sample renders silence.
int16_t sample_of(int64_t sum, int32_t ticks, const ayemu_ay_t *emu)
{
    if (ticks == 0 || emu->tacts_per_sample == 0 || emu->amp_divisor == 0)
        return 0;
    int64_t value = sum * kFullScale / (int64_t{ticks} * emu->amp_divisor);
    return static_cast<int16_t>(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX));
}

}  // namespace

const EnvelopeTable &ayemu_envelope_table()
{
    static const struct Table {
        EnvelopeTable levels;
        Table()
        {
            for (int shape = 0; shape < 16; ++shape)
                build_envelope_shape(shape, levels[shape]);
        }
    } table;
    return table.levels;
}

int ayemu_check_ready(const ayemu_ay_t *emu)
{
    if (emu && emu->marker == kMarker)
        return 1;
    vtx_message("libayemu: passed pointer %p to uninitialized ayemu_ay_t structure\n", static_cast<const void *>(emu));
    return 0;
}

void ayemu_start(ayemu_ay_t *emu)
{
    emu->clock_hz = kDefaultClock;
    emu->marker = kMarker;
    emu->dirty = 1;
    emu->chip_is_default = 1;
    emu->stereo_is_default = 1;
    emu->format_is_default = 1;
    ayemu_clear_state(emu);
}

void ayemu_clear_state(ayemu_ay_t *emu)
{
    if (!ayemu_check_ready(emu))
        return;
    emu->noise_seed = 0xFFFF;
    emu->env_pos = 0;
    emu->noise_bit = 0;
    emu->noise_count = 0;
    emu->env_count = 0;
    emu->tact_carry = 0;
    for (int c = 0; c < 3; ++c) {
        emu->tone_bit[c] = 0;
        emu->tone_count[c] = 0;
    }
}

int ayemu_select_chip(ayemu_ay_t *emu, int kind, const int32_t *custom_table)
{
    if (!ayemu_check_ready(emu))
        return 0;
    bool custom = kind == kChipAyCustom || kind == kChipYmCustom;
    if (!custom && custom_table)
        return fail("For non-custom chip type 'custom_table' param must be NULL");
    switch (kind) {
    case 0:
    case 2:
        load_table_ay(emu, kAyCurve);
        break;
    case 1:
    case 3:
        load_table_ym(emu, kYmCurve);
        break;
    case 4:
        load_table_ay(emu, kAyCurveB);
        break;
    case 5:
        load_table_ym(emu, kYmCurveB);
        break;
    case kChipAyCustom:
    case kChipYmCustom:
        if (!custom_table)
            return fail("Incorrect chip type");
        if (kind == kChipAyCustom)
            load_table_ay(emu, custom_table);
        else
            load_table_ym(emu, custom_table);
        break;
    default:
        return fail("Incorrect chip type");
    }
    emu->dirty = 1;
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
        const auto &rows = emu->chip_kind == kChipAy ? kAyLayouts : kYmLayouts;
        memcpy(emu->balance, rows[layout], sizeof emu->balance);
    } else if (layout == kStereoCustom && custom_balance) {
        memcpy(emu->balance, custom_balance, sizeof emu->balance);
    } else {
        return fail("Incorrect stereo type");
    }
    emu->dirty = 1;
    emu->stereo_is_default = 0;
    return 1;
}

int ayemu_select_format(ayemu_ay_t *emu, int rate, int channels, int bits)
{
    if (!ayemu_check_ready(emu))
        return 0;
    if (bits != 16 && bits != 8)
        return fail("Incorrect bits value");
    if (channels != 1 && channels != 2)
        return fail("Incorrect number of channels");
    if (rate < 50)
        return fail("Incorrect output sound freq");
    emu->out_rate = rate;
    emu->out_channels = channels;
    emu->out_bits = bits;
    emu->dirty = 1;
    emu->format_is_default = 0;
    return 1;
}

void ayemu_chip_clock(ayemu_ay_t *emu, int hz)
{
    if (!ayemu_check_ready(emu))
        return;
    emu->clock_hz = hz;
    emu->dirty = 1;
}

const char *ayemu_last_error() { return t_last_error; }

void ayemu_set_regs(ayemu_ay_t *emu, const uint8_t regs[14])
{
    if (!ayemu_check_ready(emu))
        return;
    for (int r : {1, 3, 5})
        if (regs[r] > 15)
            vtx_message("ayemu_set_regs: warning: possible bad register data- R%d > %d\n", r, 15);
    for (int r : {8, 9, 10})
        if (regs[r] > 31)
            vtx_message("ayemu_set_regs: warning: possible bad register data- R%d > %d\n", r, 31);

    for (int c = 0; c < 3; ++c) {
        emu->tone_period[c] = regs[2 * c] + ((regs[2 * c + 1] << 8) & 0xF00);
        emu->tone_enabled[c] = !(regs[7] & (1 << c));
        emu->noise_enabled[c] = !(regs[7] & (8 << c));
        emu->volume[c] = regs[8 + c] & 15;
        emu->env_enabled[c] = regs[8 + c] & 16;
    }
    emu->noise_period = regs[6] & 31;
    emu->env_period = regs[12] * 256 + regs[11];
    if (regs[13] != 255) {
        emu->env_pos = 0;
        emu->env_shape = regs[13] & 15;
        emu->env_count = 0;
    }
}

uint8_t *ayemu_render(ayemu_ay_t *emu, void *out, size_t bytes)
{
    auto *cursor = static_cast<uint8_t *>(out);
    if (!ayemu_check_ready(emu))
        return cursor;
    if (emu->dirty)
        prepare(emu);
    const EnvelopeTable &envelope = ayemu_envelope_table();
    const int64_t denominator = int64_t{8} * emu->out_rate;
    size_t frames = bytes / static_cast<size_t>(emu->out_channels * emu->out_bits / 8);

    // Counters compare with >=: a period written below the running count (or
    // a period of 0) ends the cycle on the next tick instead of counting on
    // through the whole integer range.
    for (size_t frame = 0; frame < frames; ++frame) {
        int32_t ticks = emu->tacts_per_sample;
        emu->tact_carry += emu->tact_remainder;
        if (emu->tact_carry >= denominator) {
            emu->tact_carry -= denominator;
            ++ticks;
        }
        int64_t left = 0;
        int64_t right = 0;
        for (int32_t tick = 0; tick < ticks; ++tick) {
            for (int c = 0; c < 3; ++c) {
                if (++emu->tone_count[c] >= emu->tone_period[c]) {
                    emu->tone_bit[c] ^= 1;
                    emu->tone_count[c] = 0;
                }
            }
            if (++emu->noise_count >= 2 * emu->noise_period) {
                emu->noise_count = 0;
                emu->noise_seed = ayemu_next_noise_seed(emu->noise_seed);
                emu->noise_bit = (emu->noise_seed >> 16) & 1;
            }
            if (++emu->env_count >= emu->env_period) {
                emu->env_count = 0;
                if (++emu->env_pos > 127)
                    emu->env_pos = 64;  // the second half of every shape repeats
            }
            for (int c = 0; c < 3; ++c) {
                if ((emu->tone_bit[c] || !emu->tone_enabled[c]) && (emu->noise_bit || !emu->noise_enabled[c])) {
                    // As the chip: volume v sounds entry 2v + 1, envelope value e entry e.
                    int index = emu->env_enabled[c] ? envelope[emu->env_shape][emu->env_pos] : emu->volume[c] * 2 + 1;
                    left += emu->channel_levels[2 * c][index];
                    right += emu->channel_levels[2 * c + 1][index];
                }
            }
        }
        int16_t values[2] = {sample_of(left, ticks, emu), sample_of(right, ticks, emu)};
        for (int ch = 0; ch < emu->out_channels; ++ch) {
            if (emu->out_bits == 16) {
                memcpy(cursor, &values[ch], sizeof values[ch]);
                cursor += sizeof values[ch];
            } else {
                *cursor++ = static_cast<uint8_t>((values[ch] >> 8) + 0x80);
            }
        }
    }
    return cursor;
}

}  // namespace zb::vtx
