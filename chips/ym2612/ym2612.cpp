/*
 * Renders six four-operator FM channels, an LFO, two timers and a DAC value into left and right
 * 16-bit buffers. Register writes turn rates and levels into ready-made steps from tables built in
 * the constructor, and flag a channel when its frequency or key scaling may have changed; render()
 * refreshes flagged channels before making samples. Each channel is then cut into stretches where
 * no envelope changes phase, taken by a specialised loop, and short ones done in full. Both loops
 * must give identical samples, since a note passes between them.
 */
#include "ym2612.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "envelope_rates.h"

namespace zb::fm {

namespace {

constexpr double kLevelStepDb = 0.0234375;  // 3/128 dB
constexpr int32_t kSilentLevel = 4095;
// Attenuations add up: a sine position of at most 4095 plus a level below 4095 stays under 8192,
// so a sum never runs from the positive into the negative half.
constexpr int32_t kNegativeHalf = 8192;  // the amplitude table's sign half

// Channel AM depth in level steps by AMS, PM depth in cents by PMS.
constexpr int32_t kAmDepth[4] = {0, 59, 251, 503};
constexpr double kPmDepth[8] = {0, 3.4, 6.7, 10, 14, 20, 40, 80};
// LFO frequencies in Hz.
constexpr double kLfoHz[8] = {3.98, 5.56, 6.02, 6.37, 6.88, 9.63, 48.1, 72.2};

// One step is 128 levels, or 3 dB: field 2 gives 0x11000000, curve entry 4352, level 256. Field 15
// stands for 31 steps, 93 dB.
constexpr int32_t sustain_level(int field) { return field == 15 ? 0x1F800000 : 0x10000000 + field * 0x800000; }

// The sum a destination of kAlgorithms adds to: the inputs of operators 2
// to 4, then the channel's output.
int sum_of(uint8_t destination) { return std::countr_zero(destination); }

struct SharedTables {
    uint16_t sine[2048];      // positions in the amplitude table
    int32_t env_curve[8193];  // level by envelope counter >> 16

    SharedTables()
    {
        for (int k = 1; k <= 512; ++k) {
            auto j = uint16_t(20.0 * std::log10(1.0 / std::sin(k * 2.0 * M_PI / 2048.0)) / kLevelStepDb);
            sine[k] = sine[1024 - k] = j;
            sine[1024 + k] = sine[(2048 - k) & 2047] = uint16_t(kNegativeHalf + j);
        }
        sine[0] = sine[1024] = kSilentLevel;
        // The lower half is the attack and falls fast: entry 0 is level 4088, entry 2048 already
        // 15. The upper half serves decay, sustain and release, one level per entry.
        for (int i = 0; i < 4096; ++i) {
            env_curve[i] = int32_t(std::pow((4095 - i) / 4096.0, 8.0) * 4096.0);
            env_curve[4096 + i] = i;
        }
        env_curve[8192] = kSilentLevel;
    }
};

const SharedTables &shared_tables()
{
    static const SharedTables tables;
    return tables;
}

}  // namespace

void Ym2612::build_level_table(int32_t *level_table)
{
    // The entries left at 0 do the silencing: a position and level that sum to 4095 or more read 0
    // without a test. The caller's array must hold kLevelTableSize entries.
    std::fill(level_table, level_table + kLevelTableSize, 0);
    for (int i = 0; i < kSilentLevel; ++i) {
        level_table[i] = int32_t(67108863.0 / std::pow(10.0, i * kLevelStepDb / 20.0));
        level_table[kNegativeHalf + i] = -level_table[i];
    }
}

int32_t Ym2612::sine_position(int index) { return shared_tables().sine[index]; }
int32_t Ym2612::envelope_curve(int index) { return shared_tables().env_curve[index]; }

// The level table is the caller's, filled by build_level_table, and has to outlive the chip, which
// keeps only the pointer.
Ym2612::Ym2612(uint32_t clock, uint32_t rate, const int32_t *level_table)
    : level_table_(level_table), sine_(shared_tables().sine), env_curve_(shared_tables().env_curve)
{
    Tables &t = tables_;
    // One tick is 144 clocks: 7,200,000 Hz at 50,000 samples a second gives ratio 1 and 65536
    // ticks per sample, the low 16 bits being fraction.
    t.clock_ratio = rate ? double(clock) / rate / 144.0 : 0.0;
    t.ticks_per_sample = int64_t(t.clock_ratio * 65536.0);
    for (int d = 0; d < 4; ++d)
        for (int k = 0; k < 32; ++k) {
            t.detune[d][k] = int32_t(kDetune[d][k] * t.clock_ratio * 8.0);
            t.detune[4 + d][k] = -t.detune[d][k];
        }
    // 268435456 is 2 to the 28th, the counter's length for one half of env_curve: 4096 entries of
    // 65536. Indexes below 4 get no step here.
    for (int i = 4; i < 64; ++i) {
        double x = envelope_rate(t.clock_ratio, i) * 268435456.0;
        t.attack_steps[i] = int32_t(x / 399128.0);
        t.decay_steps[i] = int32_t(x / 5514396.0);
    }
    // One such step takes the counter from 0 to curve entry 4095, which is level 0, so the fastest
    // attacks are fully open from their first sample.
    t.attack_steps[62] = t.attack_steps[63] = 0x0FFFFFFF;
    // A rate index is at most 62 and key scaling adds up to 31, so look-ups reach entry 93 and
    // need this padding.
    std::fill(t.attack_steps + 64, t.attack_steps + 94, t.attack_steps[63]);
    std::fill(t.decay_steps + 64, t.decay_steps + 94, t.decay_steps[63]);
    // Steps are for block 7 and shifted down for lower ones. At ratio 1, F-number 1024 gives
    // 524288; block 4 makes it 65536, eight sine entries per sample before the multiple.
    for (int i = 0; i < 2048; ++i)
        t.fnum_step[i] = uint32_t(i * t.clock_ratio * 8.0 * 128.0 * 0.5);
    for (int k = 0; k < 8; ++k)
        t.lfo_step[k] =
            rate ? uint32_t(4294967296.0 / ((rate / kLfoHz[k]) * (rate * t.clock_ratio / 55555.555555555555))) : 0;
    // Comes last because the register writes in reset() read the tables filled above.
    reset();
}

void Ym2612::reset()
{
    state_ = State{};
    OpnTimers &timers = state_.timers;
    timers.count_shift = 16;
    timers.irq_mask = 3;
    write_mode(0x27, 0x30);
    timers.status = 0;
    timers.mode = 0;
    timers.irq = 0;
    timers.timer_a = timers.timer_b = 0;
    timers.timer_a_count = timers.timer_b_count = 0;
    for (Channel &ch : state_.channel) {
        ch.fnum_step = 0;
        ch.pan = 3;
        for (Slot &s : ch.slot) {
            s.attack_rate = s.decay_rate = s.sustain_rate = kRateZero;
            s.release_rate = 2;
            s.env_phase = kOff;
            s.env_count = kEnvSilent;
            s.env_end = kEnvSilent + 1;
        }
    }
    for (int reg : {0xB6, 0xB5, 0xB4}) {
        write_register(reg, 0xC0);
        write_register(reg + 0x100, 0xC0);
    }
    // Going down, the loop passes the frequency latches (0xA4 to 0xA6) before the low bytes (0xA0
    // to 0xA2), so each frequency is computed from a cleared latch.
    for (int reg = 0xB2; reg >= 0x30; --reg) {
        write_register(reg, 0);
        write_register(reg + 0x100, 0);
    }
    state_.dac_enable = 0;
}

uint8_t Ym2612::write(uint8_t port, uint8_t value)
{
    State &s = state_;
    switch (port & 3) {
    case 0:
        s.address = value;
        break;
    case 1:
        // Register 0x2A centres its byte on 128 and scales it by 2 to the 19th: 0xFF gives 127 *
        // 524288 = 66584576, a multiple of 8192 like the channels' outputs, so the pan sums stay
        // exact.
        if (s.address < 0x20 || s.address > 0x2F)
            write_register(s.address, value);
        else if (s.address == 0x2A)
            s.dac_out = (value - 128) * (1 << 19);
        else if (s.address == 0x2B)
            s.dac_enable = value & 0x80;
        else
            write_mode(s.address, value);
        break;
    case 2:
        s.address2 = value;
        break;
    case 3:
        write_register(s.address2 + 0x100, value);
        break;
    }
    return s.timers.irq;
}

void Ym2612::write_mode(uint8_t reg, uint8_t value)
{
    State &s = state_;
    switch (reg) {
    case 0x22:
        s.lfo_step = value & 8 ? tables_.lfo_step[value & 7] : 0;
        break;
    case 0x24:
    case 0x25:
    case 0x26:
    case 0x27:
        s.timers.write(reg, value);
        break;
    case 0x28: {
        // Bits 0-1 pick a channel within a group of three, bit 2 the second group: 0xF5 keys on
        // all four operators of channel 5, 0x05 releases them.
        int c = value & 3;
        if (c == 3)
            break;
        if (value & 4)
            c += 3;
        if (c == 2 && s.timers.csm())
            break;  // channel 3 is keyed by timer A in CSM
        Channel &ch = s.channel[c];
        for (int op = 0; op < 4; ++op) {
            int slot = kSlotOfOperator[op];
            if (value >> (4 + op) & 1) {
                // The tests lean on the order of the phases: off and release lie at or below
                // kRelease, the keyed phases at or above kSustain. A key bit that repeats the
                // present state changes nothing, so a held note is not restarted.
                if (ch.slot[slot].env_phase <= kRelease)
                    key_on(ch, slot);
            } else if (ch.slot[slot].env_phase >= kSustain) {
                key_off(ch.slot[slot]);
            }
        }
        break;
    }
    default:
        break;
    }
}

// The attack always starts from silence.
void Ym2612::key_on(Channel &ch, int slot)
{
    Slot &s = ch.slot[slot];
    s.env_phase = kAttack;
    s.env_step = s.env_step_attack;
    s.env_count = 0;
    s.env_end = kEnvAttackEnd;
    s.phase = 0;
    if (slot == 0)
        ch.op1_out[0] = ch.op1_out[1] = 0;
}

// A release from the attack part continues from the level reached.
void Ym2612::key_off(Slot &s)
{
    s.env_phase = kRelease;
    // Below kEnvAttackEnd the counter is on the curved half, so its level is moved to the linear
    // one: entry 2048 has level 15 and becomes entry 4111, equally loud.
    if (!(s.env_count & kEnvAttackEnd))
        s.env_count = (env_curve_[s.env_count >> 16] << 16) + kEnvAttackEnd;
    s.env_end = kEnvSilent;
    s.env_step = s.env_step_release;
}

// kRateZero is a mark, not an index: such an envelope stands still however much key scaling would
// add.
int32_t Ym2612::attack_step(int16_t rate, int key_scale) const
{
    return rate == kRateZero ? 0 : tables_.attack_steps[rate + key_scale];
}

int32_t Ym2612::decay_step(int16_t rate, int key_scale) const
{
    return rate == kRateZero ? 0 : tables_.decay_steps[rate + key_scale];
}

void Ym2612::write_frequency(int reg, int c, uint8_t value)
{
    State &s = state_;
    Channel &ch = s.channel[c];
    bool part1 = reg < 0x100;
    switch (reg >> 2 & 3) {
    case 0: {
        // The low byte commits the pitch together with the latched block and upper bits, so the
        // high register has to be written first. Latch 0x22 and value 0x69 make F-number 2 * 256 +
        // 105 = 617 in block 4.
        int fn = (ch.fnum_latch & 7) * 256 + value;
        int block = ch.fnum_latch >> 3;
        ch.key_code = opn_key_code(block, fn);
        ch.fnum_step = tables_.fnum_step[fn] >> (7 - block);
        ch.refresh = true;
        break;
    }
    case 1:
        ch.fnum_latch = value & 0x3F;
        break;
    case 2:
        if (part1) {
            int fn = (s.ch3_fnum_latch[c] & 7) * 256 + value;
            int block = s.ch3_fnum_latch[c] >> 3;
            s.ch3_key_code[c] = opn_key_code(block, fn);
            s.ch3_fnum_step[c] = tables_.fnum_step[fn] >> (7 - block);
            s.channel[2].refresh = true;
        }
        break;
    case 3:
        if (part1)
            s.ch3_fnum_latch[c] = value & 0x3F;
        break;
    }
}

void Ym2612::write_register(int reg, uint8_t value)
{
    // Each part addresses three channels, so a fourth column is ignored. Register 0x139 is channel
    // 5 (index 4), slot 2, group 0x30.
    int c = reg & 3;
    if (c == 3)
        return;
    if (reg >= 0x100)
        c += 3;
    Channel &ch = state_.channel[c];
    Slot &s = ch.slot[reg >> 2 & 3];
    auto rate_index = [](int field) { return field ? int16_t(2 * field) : kRateZero; };
    switch (reg & 0xF0) {
    case 0x30:
        s.multiple = doubled_multiple(value & 15);
        s.detune_row = value >> 4 & 7;
        ch.refresh = true;
        break;
    case 0x40:
        // Repeating the seven bits stretches them over the full scale: 127 gives 16383 >> 2 =
        // 4095, real silence, where a shift alone would end at 4064. A value of 1 gives 32, or
        // 0.75 dB.
        s.total_level = (((value & 0x7F) << 7) | (value & 0x7F)) >> 2;
        // In CSM mode a new level for channel 3 waits until restart_channel3 or a refresh copies
        // it.
        if (!(c == 2 && state_.timers.csm()))
            s.total_level_ks = s.total_level;
        break;
    case 0x50:
        s.key_scale_shift = uint8_t(3 - (value >> 6));
        s.attack_rate = rate_index(value & 0x1F);
        s.env_step_attack = attack_step(s.attack_rate, s.key_scale);
        if (s.env_phase == kAttack)
            s.env_step = s.env_step_attack;
        ch.refresh = true;
        break;
    case 0x60:
        s.decay_rate = rate_index(value & 0x1F);
        s.env_step_decay = decay_step(s.decay_rate, s.key_scale);
        if (s.env_phase == kDecay)
            s.env_step = s.env_step_decay;
        s.am_on = value >> 7;
        // Kept as a product so that the sample loops need no test; registers 0xB4 to 0xB6 redo it
        // when the channel's depth changes, so either may be written first.
        s.am_depth = ch.am_depth * s.am_on;
        break;
    case 0x70:
        s.sustain_rate = rate_index(value & 0x1F);
        s.env_step_sustain = decay_step(s.sustain_rate, s.key_scale);
        if (s.env_phase == kSustain)
            s.env_step = s.env_step_sustain;
        break;
    case 0x80:
        s.sustain_level = sustain_level(value >> 4);
        s.release_rate = int16_t(4 * (value & 15) + 2);
        s.env_step_release = decay_step(s.release_rate, s.key_scale);
        if (s.env_phase == kRelease)
            s.env_step = s.env_step_release;
        break;
    case 0x90:
        s.ssg_eg = value & 15;
        break;
    case 0xA0:
        write_frequency(reg, c, value);
        break;
    case 0xB0:
        switch (reg >> 2 & 3) {
        case 0: {
            int fb = value >> 3 & 7;
            ch.algorithm = value & 7;
            ch.feedback_shift = uint8_t(fb ? 9 - fb : 0);
            break;
        }
        case 1:
            // In 1/1024 of the phase step, over the LFO's whole swing: 80 cents gives 102, and
            // pmd's extremes of 32768 either way take half of it, 51, about 5 percent up or down.
            ch.pm_depth = int32_t(kPmDepth[value & 7] * 0.00125 * 1024);
            ch.am_depth = kAmDepth[value >> 4 & 3];
            for (Slot &slot : ch.slot)
                slot.am_depth = ch.am_depth * slot.am_on;
            ch.pan = value >> 6 & 3;
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
}

void Ym2612::refresh_slot(Slot &s, uint32_t fnum_step, uint8_t key_code)
{
    s.phase_step = int32_t(fnum_step * uint32_t(s.multiple) + uint32_t(tables_.detune[s.detune_row][key_code]));
    int ks = key_code >> s.key_scale_shift;
    // Rate writes already use the present key_scale, so the four steps are redone only when it
    // changes.
    if (ks != s.key_scale) {
        s.key_scale = uint8_t(ks);
        s.env_step_attack = attack_step(s.attack_rate, ks);
        s.env_step_decay = decay_step(s.decay_rate, ks);
        s.env_step_sustain = decay_step(s.sustain_rate, ks);
        s.env_step_release = decay_step(s.release_rate, ks);
    }
    s.total_level_ks = s.total_level;
}

void Ym2612::refresh(Channel &ch)
{
    ch.refresh = false;
    if (&ch == &state_.channel[2] && state_.timers.channel3_special()) {
        for (int slot = 0; slot < 3; ++slot) {
            int f = kChannel3FrequencyOfSlot[slot];
            refresh_slot(ch.slot[slot], state_.ch3_fnum_step[f], state_.ch3_key_code[f]);
        }
        refresh_slot(ch.slot[3], ch.fnum_step, ch.key_code);
        return;
    }
    for (Slot &s : ch.slot)
        refresh_slot(s, ch.fnum_step, ch.key_code);
}

// The level used in the same sample is taken after a phase change.
void Ym2612::advance_envelope(Slot &s)
{
    s.env_count += s.env_step;
    if (s.env_count < s.env_end)
        return;
    switch (s.env_phase) {
    case kAttack:
        s.env_phase = kDecay;
        // What the step overshot is dropped, and the decay starts exactly at level 0. With sustain
        // field 0 its end is this same count, so the next sample moves on to sustain.
        s.env_count = kEnvAttackEnd;
        s.env_end = s.sustain_level;
        s.env_step = s.env_step_decay;
        break;
    case kDecay:
        s.env_phase = kSustain;
        s.env_count = s.sustain_level;
        s.env_end = kEnvSilent;
        s.env_step = s.env_step_sustain;
        break;
    case kSustain:  // a finished sustain stays parked, silent
    case kRelease:
        // A sustain that ran out keeps its phase because the key is still down: a key off looks
        // for kSustain or above, and a repeated key on must not restart it.
        if (s.env_phase == kRelease)
            s.env_phase = kOff;
        s.env_count = kEnvSilent;
        s.env_end = kEnvSilent + 1;
        s.env_step = 0;
        break;
    default:
        break;
    }
}

int32_t Ym2612::operator_output(uint32_t phase, int32_t level) const
{
    // Adding log positions multiplies amplitudes. A sine period is 2048 entries of 8192, so 2 to
    // the 24th is one turn, and a full-scale modulator, 67108863, shifts the phase by almost four.
    // The level must be below kSilentLevel to keep the index in its half.
    return level_table_[sine_[phase >> 13 & 0x7FF] + level];
}

// Samples `begin` to `end` of a channel with the envelope generator in
// full, each the channel's output taken down to a multiple of 8192, as the
// pan sums keep them.
void Ym2612::full_run(Channel &ch, const LfoRun &lfo, int32_t begin, int32_t end, int32_t *out)
{
    const Algorithm &algorithm = kAlgorithms[ch.algorithm];
    for (int32_t i = begin; i < end; ++i) {
        // Four operators off: nothing is heard, and the phases are not
        // heard again (a key on starts them from 0).
        if ((ch.slot[0].env_phase | ch.slot[1].env_phase | ch.slot[2].env_phase | ch.slot[3].env_phase) == kOff) {
            out[i] = 0;
            continue;
        }
        int32_t pm = ch.pm_depth * lfo.pmd[i] / 65536;
        for (Slot &s : ch.slot) {
            s.phase += uint32_t(s.phase_step);
            if (pm)
                s.phase += uint32_t(int64_t(s.phase_step) * pm / 1024);
        }
        auto level = [&](const Slot &s) {
            return s.total_level_ks + env_curve_[s.env_count >> 16] +
                   int32_t(uint32_t(s.am_depth) * uint32_t(lfo.amd[i]) >> 16);
        };
        int32_t acc[4] = {};  // the inputs of operators 2 to 4, the output

        Slot &op1 = ch.slot[0];
        advance_envelope(op1);
        int32_t l = level(op1);
        if (l < kSilentLevel) {
            if (ch.feedback_shift) {
                int32_t in = (ch.op1_out[0] + ch.op1_out[1]) >> ch.feedback_shift;
                ch.op1_out[1] = ch.op1_out[0];
                ch.op1_out[0] = operator_output(op1.phase + uint32_t(in), l);
            } else {
                ch.op1_out[0] = operator_output(op1.phase, l);
            }
            // Three inputs at once are more than sum_of can express, as it finds one bit.
            // Assigning is enough, the sums being still 0.
            if (algorithm.op[0] == kAllInputs)
                acc[0] = acc[1] = acc[2] = ch.op1_out[0];
            else
                acc[sum_of(algorithm.op[0])] += ch.op1_out[0];
        }
        // Operators 2, 3, 4 (slots 2, 1, 3), each modulated by its input.
        for (int op = 1; op < 4; ++op) {
            // Operators feed only later ones, so acc[op - 1] is complete when it is read here.
            // Operator 4 has no routing entry and goes to the output.
            Slot &s = ch.slot[kSlotOfOperator[op]];
            advance_envelope(s);
            l = level(s);
            if (l < kSilentLevel)
                acc[op < 3 ? sum_of(algorithm.op[op]) : 3] += operator_output(s.phase + uint32_t(acc[op - 1]), l);
        }
        out[i] = acc[3] & ~0x1FFF;
    }
}

// How many of the next `limit` samples the slot's envelope counter only
// climbs by its step (or stays), without reaching the end of its phase.
int32_t Ym2612::steady_samples(const Slot &s, int32_t limit)
{
    // Room is what the counter may gain while staying short of env_end: with 1000 to go and a step
    // of 300, 999 / 300 = 3 samples, as the fourth would end the phase. A counter already at its
    // end gives 0 and is left to full_run.
    int64_t room = int64_t{s.env_end} - 1 - s.env_count;
    if (s.env_step < 0 || room < 0)
        return 0;
    if (s.env_step == 0)
        return limit;
    return int32_t(std::min<int64_t>(room / s.env_step, limit));
}

// full_run over samples where no envelope changes phase. The algorithm is
// fixed per instance and the operators' state is held in scalars, so the
// loop keeps it in registers; without moving envelopes the envelope's part
// of each level is fixed too.
template <int kAlgorithm, bool kPm, bool kMoving>
void Ym2612::steady_run(Channel &ch, const LfoRun &lfo, int32_t begin, int32_t end, int32_t *out)
{
    constexpr uint8_t kOp1 = kAlgorithms[kAlgorithm].op[0], kOp2 = kAlgorithms[kAlgorithm].op[1],
                      kOp3 = kAlgorithms[kAlgorithm].op[2];
    const int32_t *amplitude = level_table_;
    const uint16_t *sine = sine_;
    const int32_t *curve = env_curve_;
    // Slots lie in register order, operators 1, 3, 2, 4; the swap lets k follow the order of
    // modulation.
    Slot *slot[4] = {&ch.slot[0], &ch.slot[2], &ch.slot[1], &ch.slot[3]};  // operators 1 to 4
    uint32_t phase[4], step[4];
    int32_t env[4], env_step[4], base_level[4], am_depth[4];
    for (int k = 0; k < 4; ++k) {
        phase[k] = slot[k]->phase;
        step[k] = uint32_t(slot[k]->phase_step);
        env[k] = slot[k]->env_count;
        env_step[k] = slot[k]->env_step;
        base_level[k] = slot[k]->total_level_ks + (kMoving ? 0 : curve[env[k] >> 16]);
        am_depth[k] = slot[k]->am_depth;
    }
    int32_t fb0 = ch.op1_out[0], fb1 = ch.op1_out[1];
    const int32_t pm_depth = ch.pm_depth;
    const uint8_t feedback_shift = ch.feedback_shift;
    for (int32_t i = begin; i < end; ++i) {
        const int32_t pm = kPm ? pm_depth * lfo.pmd[i] / 65536 : 0;
        const uint32_t amd = uint32_t(lfo.amd[i]);
        int32_t level[4];
        for (int k = 0; k < 4; ++k) {
            phase[k] += step[k];
            if (kPm && pm)
                phase[k] += uint32_t(int64_t(int32_t(step[k])) * pm / 1024);
            level[k] = base_level[k] + int32_t(uint32_t(am_depth[k]) * amd >> 16);
            if (kMoving) {
                // The counter moves before its level is read, as in full_run. The run length from
                // steady_samples keeps it below env_end, so no phase test is needed.
                env[k] += env_step[k];
                level[k] += curve[env[k] >> 16];
            }
        }
        int32_t in2 = 0, in3 = 0, in4 = 0, sum = 0;
        if (level[0] < kSilentLevel) {
            uint32_t feedback = feedback_shift ? uint32_t((fb0 + fb1) >> feedback_shift) : 0;
            if (feedback_shift)
                fb1 = fb0;
            fb0 = amplitude[sine[(phase[0] + feedback) >> 13 & 0x7FF] + level[0]];
            if (kOp1 == kAllInputs)
                in2 = in3 = in4 = fb0;
            else
                (kOp1 == kOp2Input ? in2 : kOp1 == kOp3Input ? in3 : kOp1 == kOp4Input ? in4 : sum) += fb0;
        }
        if (level[1] < kSilentLevel)
            (kOp2 == kOp3Input   ? in3
             : kOp2 == kOp4Input ? in4
                                 : sum) += amplitude[sine[(phase[1] + uint32_t(in2)) >> 13 & 0x7FF] + level[1]];
        if (level[2] < kSilentLevel)
            (kOp3 == kOp4Input ? in4 : sum) += amplitude[sine[(phase[2] + uint32_t(in3)) >> 13 & 0x7FF] + level[2]];
        if (level[3] < kSilentLevel)
            sum += amplitude[sine[(phase[3] + uint32_t(in4)) >> 13 & 0x7FF] + level[3]];
        out[i] = sum & ~0x1FFF;
    }
    // The envelope's phase, step and end cannot have changed in a steady run, so they need no
    // write-back.
    for (int k = 0; k < 4; ++k) {
        slot[k]->phase = phase[k];
        slot[k]->env_count = env[k];
    }
    ch.op1_out[0] = fb0;
    ch.op1_out[1] = fb1;
}

template <int kAlgorithm>
constexpr Ym2612::AlgorithmRuns Ym2612::algorithm_runs()
{
    AlgorithmRuns runs{};
    runs[0] = {&Ym2612::steady_run<kAlgorithm, false, false>, &Ym2612::steady_run<kAlgorithm, false, true>};
    runs[1] = {&Ym2612::steady_run<kAlgorithm, true, false>, &Ym2612::steady_run<kAlgorithm, true, true>};
    return runs;
}

template <int... kAlgorithms>
constexpr Ym2612::SteadyRuns Ym2612::steady_runs(std::integer_sequence<int, kAlgorithms...>)
{
    return {algorithm_runs<kAlgorithms>()...};
}

const Ym2612::SteadyRuns Ym2612::kSteadyRuns = steady_runs(std::make_integer_sequence<int, 8>{});

// Samples `begin` to `end` of a channel: steady runs, and the envelope
// generator in full around phase changes.
void Ym2612::channel_samples(Channel &ch, const LfoRun &lfo, bool lfo_on, int32_t begin, int32_t end, int32_t *out)
{
    constexpr int32_t kFullSamples = 16;  // rendered in full before looking for a steady run again
    const bool pm = lfo_on && ch.pm_depth;
    for (int32_t i = begin; i < end;) {
        if ((ch.slot[0].env_phase | ch.slot[1].env_phase | ch.slot[2].env_phase | ch.slot[3].env_phase) == kOff) {
            std::fill(out + i, out + end, 0);  // off until a key on, which comes between calls
            return;
        }
        int32_t n = end - i;
        // Each slot lowers the limit for the next, so n ends as the shortest steady stretch of the
        // four.
        for (const Slot &s : ch.slot)
            n = steady_samples(s, n);
        if (n > 0) {
            bool moving = ch.slot[0].env_step | ch.slot[1].env_step | ch.slot[2].env_step | ch.slot[3].env_step;
            (this->*kSteadyRuns[ch.algorithm][pm][moving])(ch, lfo, i, i + n, out);
        } else {
            // Here some envelope ends its phase on the very next sample; full_run carries it
            // across, and the stretch is cut at the end of the request.
            n = std::min(kFullSamples, end - i);
            full_run(ch, lfo, i, i + n, out);
        }
        i += n;
    }
}

// Timer A's overflow: its flag, and the reload.
void Ym2612::overflow_timer_a()
{
    OpnTimers &timers = state_.timers;
    timers.timer_a_over();
    // Adding the period instead of setting it carries the overshoot into the next count, so
    // repeated overflows do not drift.
    timers.timer_a_count += timers.timer_a_period();
}

// CSM: every overflow of timer A restarts the four operators of channel 3.
void Ym2612::restart_channel3()
{
    Channel &ch = state_.channel[2];
    // The release comes first because key_on below is given only slots at or below kRelease; a
    // held operator would otherwise sound on without a restart.
    for (Slot &slot : ch.slot)
        if (slot.env_phase >= kSustain)
            key_off(slot);
    for (Slot &slot : ch.slot)
        slot.total_level_ks = slot.total_level;
    for (int slot = 0; slot < 4; ++slot)
        if (ch.slot[slot].env_phase <= kRelease)
            key_on(ch, slot);
}

// The chip renders channel by channel over runs of samples: the LFO and
// timer A are stepped over the run first, and channel 3 is cut where a CSM
// overflow restarts it. Each channel adds its outputs, multiples of 8192,
// to its pan sum, so the order of the channels does not matter.
void Ym2612::render(int16_t *left, int16_t *right, int32_t count, uint32_t channel_mask)
{
    State &s = state_;
    const int32_t dac_out = s.dac_out;  // one DAC value per call
    // Otherwise the last LFO position would go on shifting levels and pitch after the LFO is
    // switched off.
    if (s.lfo_step == 0)
        s.lfo_amd = s.lfo_pmd = 0;
    for (Channel &ch : s.channel)
        if (ch.refresh)
            refresh(ch);

    for (int32_t done = 0; done < count; done += kRun) {
        const int32_t n = std::min(kRun, count - done);
        LfoRun lfo;
        int32_t overflows[kRun], overflow_count = 0;  // samples after which timer A ran out
        for (int32_t i = 0; i < n; ++i) {
            if (s.lfo_step) {
                // The 32-bit counter wraps once per cycle. Its top nine bits peak at position 256,
                // where amd is 65536, so pmd swings from -32768 to 32768.
                s.lfo_count += s.lfo_step;
                uint32_t position = s.lfo_count >> 23;  // a triangle: up 256 steps, then down
                s.lfo_amd = int32_t(position < 256 ? 256 * position : 256 * (512 - position));
                s.lfo_pmd = s.lfo_amd - 0x8000;
            }
            lfo.amd[i] = s.lfo_amd;
            lfo.pmd[i] = s.lfo_pmd;
            if (s.timers.timer_a_count) {
                s.timers.timer_a_count -= tables_.ticks_per_sample;
                if (s.timers.timer_a_count <= 0) {
                    overflow_timer_a();
                    overflows[overflow_count++] = i;
                }
            }
        }
        int32_t pan_sum[4][kRun] = {}, out[kRun];  // pan 0 is heard nowhere
        for (int c = 0; c < 6; ++c) {
            Channel &ch = s.channel[c];
            const bool heard = channel_mask >> c & 1;
            // The DAC value takes the place of channel 6, which is not rendered meanwhile, so its
            // phases and envelopes stand still.
            if (c == 5 && s.dac_enable) {
                if (heard)
                    for (int32_t i = 0; i < n; ++i)
                        pan_sum[ch.pan][i] += dac_out;
                continue;
            }
            int32_t begin = 0;
            if (c == 2 && s.timers.csm())
                for (int32_t k = 0; k < overflow_count; ++k) {
                    // Sample overflows[k] still belongs to the old note. An overflow on the run's
                    // last sample leaves begin equal to n, and the final call then has nothing to
                    // do.
                    if (heard)
                        channel_samples(ch, lfo, s.lfo_step, begin, overflows[k] + 1, out);
                    restart_channel3();  // a muted channel 3 restarts too
                    begin = overflows[k] + 1;
                }
            // A muted channel is not rendered either: its envelopes do not advance until it is
            // heard again.
            if (!heard)
                continue;
            channel_samples(ch, lfo, s.lfo_step, begin, n, out);
            for (int32_t i = 0; i < n; ++i)
                pan_sum[ch.pan][i] += out[i];
        }
        for (int32_t i = 0; i < n; ++i) {
            // The limits fit the shift: 0x0FFFFFFF >> 13 is 32767 and -0x10000000 >> 13 is -32768.
            // Pan 2 is left, 1 right and 3 both. The caller's buffers are overwritten, not added
            // to.
            int32_t l = std::clamp(pan_sum[2][i] + pan_sum[3][i], -0x10000000, 0x0FFFFFFF);
            int32_t r = std::clamp(pan_sum[1][i] + pan_sum[3][i], -0x10000000, 0x0FFFFFFF);
            left[done + i] = int16_t(l >> 13);
            right[done + i] = int16_t(r >> 13);
        }
    }
    // Timer B does not touch the sound, so it is counted once per call: its flag appears only
    // after the last sample, and one call reports at most one overflow.
    OpnTimers &timers = s.timers;
    if (timers.timer_b_count) {
        timers.timer_b_count -= count * tables_.ticks_per_sample;
        if (timers.timer_b_count <= 0) {
            timers.timer_b_over();
            timers.timer_b_count += timers.timer_b_period();
        }
    }
}

}  // namespace zb::fm
