#include "ay/ay_chip.h"

#include <psg/envelope_shapes.h>

#include <algorithm>
#include <cstring>

namespace zb::ay {
namespace {

// The peak of three channels at full level: 98 x 256, the level that the
// player heard from the 8-bit-wide output of old, so the mix leaves room
// and no sum overflows.
constexpr int64_t kFullScale = 25088;

// 32 steps a ramp, positions 0 to 127: the first half plays once, the
// second repeats.
constexpr auto kEnvelopeTable = psg::envelope_levels<32>();
constexpr int32_t kLastEnvelopePos = 127;
constexpr int32_t kRepeatEnvelopePos = 64;

// A sample's value: the mean of its ticks' levels, scaled so that all
// three channels at full level give kFullScale on the louder side. A clock
// below one tick per sample renders silence.
int16_t sample_of(int64_t sum, int32_t ticks, const AyChip::State &s)
{
    if (ticks == 0 || s.tacts_per_sample == 0 || s.amp_divisor == 0)
        return 0;
    int64_t value = sum * kFullScale / (int64_t{ticks} * s.amp_divisor);
    return static_cast<int16_t>(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX));
}

}  // namespace

void AyChip::reset()
{
    state_.clock_hz = kDefaultClock;
    state_.dirty = 1;
    clearGenerators();
}

void AyChip::clearGenerators()
{
    State &s = state_;
    s.noise_seed = {kNoiseStart};
    s.env_pos = 0;
    s.noise_bit = 0;
    s.noise_count = 0;
    s.env_count = 0;
    s.tact_carry = 0;
    for (int c = 0; c < 3; ++c) {
        s.tone_bit[c] = 0;
        s.tone_count[c] = 0;
    }
}

void AyChip::loadAyLevels(const int32_t levels[16])
{
    for (int i = 0; i < 32; ++i)
        state_.level_table[i] = levels[i / 2];
    state_.chip_kind = kAyCurve;
    state_.dirty = 1;
}

void AyChip::loadYmLevels(const int32_t levels[32])
{
    memcpy(state_.level_table, levels, sizeof state_.level_table);
    state_.chip_kind = kYmCurve;
    state_.dirty = 1;
}

void AyChip::setBalance(const int32_t balance[6])
{
    memcpy(state_.balance, balance, sizeof state_.balance);
    state_.dirty = 1;
}

AyChip::FormatFault AyChip::setFormat(int32_t rate, int32_t channels, int32_t bits)
{
    if (bits != 8 && bits != 16)
        return FormatFault::kBits;
    if (channels != 1 && channels != 2)
        return FormatFault::kChannels;
    if (rate < kMinRate)
        return FormatFault::kRate;
    state_.out_rate = rate;
    state_.out_channels = channels;
    state_.out_bits = bits;
    state_.dirty = 1;
    return FormatFault::kNone;
}

void AyChip::setClock(int32_t hz)
{
    state_.clock_hz = hz;
    state_.dirty = 1;
}

void AyChip::setRegisters(const uint8_t regs[14])
{
    State &s = state_;
    for (int c = 0; c < 3; ++c) {
        s.tone_period[c] = regs[2 * c] + ((regs[2 * c + 1] << 8) & 0xF00);
        s.tone_enabled[c] = !(regs[7] & (1 << c));
        s.noise_enabled[c] = !(regs[7] & (8 << c));
        s.volume[c] = regs[8 + c] & 15;
        s.env_enabled[c] = regs[8 + c] & 16;
    }
    s.noise_period = regs[6] & 31;
    s.env_period = regs[12] * 256 + regs[11];
    if (regs[13] != 255) {
        s.env_pos = 0;
        s.env_shape = regs[13] & 15;
        s.env_count = 0;
    }
}

// Everything that depends on the settings, recomputed only when one of
// them changed.
void AyChip::prepare()
{
    State &s = state_;
    // One tick is 8 clock cycles: clock / (8 x rate) ticks per sample.
    int64_t clock = std::max<int64_t>(s.clock_hz, 0);
    int64_t denominator = int64_t{8} * s.out_rate;
    s.tacts_per_sample = static_cast<int32_t>(clock / denominator);
    s.tact_remainder = clock % denominator;
    s.tact_carry = 0;

    for (int n = 0; n < 6; ++n)
        for (int m = 0; m < 32; ++m)
            s.channel_levels[n][m] =
                static_cast<int32_t>(s.balance[n] * static_cast<double>(s.level_table[m] / 2) / 100.0);
    // One tick of all three channels at full level on the louder side.
    int64_t left = int64_t{s.channel_levels[0][31]} + s.channel_levels[2][31] + s.channel_levels[4][31];
    int64_t right = int64_t{s.channel_levels[1][31]} + s.channel_levels[3][31] + s.channel_levels[5][31];
    s.amp_divisor = static_cast<int32_t>(std::clamp<int64_t>(std::max(left, right), 0, INT32_MAX));
    s.dirty = 0;
}

uint8_t *AyChip::render(void *out, size_t bytes)
{
    auto *cursor = static_cast<uint8_t *>(out);
    if (state_.out_rate < kMinRate)
        return cursor;  // no format yet: setFormat keeps every other one valid
    if (state_.dirty)
        prepare();
    State &s = state_;
    const int64_t denominator = int64_t{8} * s.out_rate;
    size_t frames = bytes / static_cast<size_t>(s.out_channels * s.out_bits / 8);

    // Counters compare with >=: a period written below the running count (or
    // a period of 0) ends the cycle on the next tick instead of counting on
    // through the whole integer range.
    for (size_t frame = 0; frame < frames; ++frame) {
        int32_t ticks = s.tacts_per_sample;
        s.tact_carry += s.tact_remainder;
        if (s.tact_carry >= denominator) {
            s.tact_carry -= denominator;
            ++ticks;
        }
        int64_t left = 0;
        int64_t right = 0;
        for (int32_t tick = 0; tick < ticks; ++tick) {
            for (int c = 0; c < 3; ++c) {
                if (++s.tone_count[c] >= s.tone_period[c]) {
                    s.tone_bit[c] ^= 1;
                    s.tone_count[c] = 0;
                }
            }
            if (++s.noise_count >= 2 * s.noise_period) {
                s.noise_count = 0;
                s.noise_seed.clock();
                s.noise_bit = static_cast<int32_t>(s.noise_seed.value & 1);
            }
            if (++s.env_count >= s.env_period) {
                s.env_count = 0;
                if (++s.env_pos > kLastEnvelopePos)
                    s.env_pos = kRepeatEnvelopePos;
            }
            for (int c = 0; c < 3; ++c) {
                if ((s.tone_bit[c] || !s.tone_enabled[c]) && (s.noise_bit || !s.noise_enabled[c])) {
                    // As the chip: volume v sounds entry 2v + 1, envelope value e entry e.
                    int index = s.env_enabled[c] ? kEnvelopeTable[s.env_shape][s.env_pos] : s.volume[c] * 2 + 1;
                    left += s.channel_levels[2 * c][index];
                    right += s.channel_levels[2 * c + 1][index];
                }
            }
        }
        int16_t values[2] = {sample_of(left, ticks, s), sample_of(right, ticks, s)};
        for (int ch = 0; ch < s.out_channels; ++ch) {
            if (s.out_bits == 16) {
                memcpy(cursor, &values[ch], sizeof values[ch]);
                cursor += sizeof values[ch];
            } else {
                *cursor++ = static_cast<uint8_t>((values[ch] >> 8) + 0x80);
            }
        }
    }
    return cursor;
}

}  // namespace zb::ay
