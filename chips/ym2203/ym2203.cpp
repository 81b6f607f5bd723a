// The YM2203's life cycle and register interface: prescaler, mode and key
// register, operator and channel registers, timers.
#include "ym2203.h"

#include <memory>
#include <type_traits>

#include "ym2203_envelope.h"
#include "ym2203_tables.h"

namespace zb::fm {
namespace {

// Rebuilds everything that depends on the clock: a new prescaler value rescales the envelope step,
// the detunes and the F-number table together. A rate of 0 gives a ratio of 0, so all these steps
// become 0 and nothing is divided by zero.
void set_prescale(Ym2203::Opn &opn, int prescale)
{
    opn.clock_ratio = opn.rate ? static_cast<double>(opn.clock) / opn.rate / prescale : 0;
    opn.env_step = static_cast<uint32_t>(opn.clock_ratio * 65536);
    opn.env_period = 3 * 65536;
    for (int d = 0; d < 4; ++d) {
        for (int i = 0; i < 32; ++i) {
            // 1024 * 65536 / 2^20 is 64, the same fixed-point scale as the frequency table, so a
            // detune can be added to a phase step. Rows 4 to 7 mirror rows 0 to 3 with the sign
            // turned, which lets the 3-bit register field index the table directly.
            auto amount = static_cast<int32_t>(kDetune[d][i] * 1024 * opn.clock_ratio * 65536 / (1 << 20));
            opn.detune_table[d][i] = amount;
            opn.detune_table[d + 4][i] = -amount;
        }
    }
    for (int i = 0; i < 4096; ++i)
        opn.freq_table[i] = static_cast<uint32_t>(i * 32 * opn.clock_ratio * 64);
}

// A key-on for a key already held does nothing, so repeated writes do not restart the note. An
// operator at full attenuation starts its attack from 511; a louder one goes on from its present
// level.
void key_on(Ym2203::Operator &op)
{
    if (op.key_on)
        return;
    op.key_on = 1;
    op.phase = 0;
    op.env_phase = kAttack;
    if (op.atten > kMaxAtten - 1)
        op.atten = 511;
}

void key_off(Ym2203::Operator &op)
{
    if (!op.key_on)
        return;
    op.key_on = 0;
    // Relies on the order of the envelope phases: only those numbered above kRelease move to it,
    // so an operator already at or below it keeps its phase.
    if (op.env_phase > kRelease)
        op.env_phase = kRelease;
}

// A field of 0 stays 0, apart from the other rates; 1 to 31 become 34 to 94 in steps of two. The
// key-scale rate is added to this by the callers.
int32_t rate_base(uint8_t value) { return (value & 0x1F) ? 32 + 2 * (value & 0x1F) : 0; }

// F-number and block from a latch and the low byte: phase step and key code.
void set_frequency(const Ym2203::Opn &opn, uint8_t latch, uint8_t low, uint32_t &step, uint8_t &key_code)
{
    // The latch holds the block in bits 3 to 5 and the top F-number bits in 0 to 2. Latch 0x22
    // with low byte 0x69 gives block 4 and F-number 617, so the step is freq_table[1234] >> 3.
    // Callers mask the latch to six bits, which keeps the shift from going negative.
    uint32_t fn = ((latch & 7u) << 8) + low;
    uint32_t block = latch >> 3;
    key_code = opn_key_code(block, fn);
    step = opn.freq_table[fn * 2] >> (7 - block);
}

void set_algorithm(Ym2203::Channel &ch, uint8_t value)
{
    ch.algorithm = value & 7;
    int feedback = (value >> 3) & 7;
    // Feedback 1 to 7 becomes a shift of 7 to 13; 0 is kept to mean no feedback.
    ch.feedback_shift = static_cast<uint8_t>(feedback ? feedback + 6 : 0);
    const Routing &routing = kRouting[ch.algorithm];
    // Targets follow the slot order of the registers, where operator 3 comes before operator 2.
    ch.target[0] = routing.op1;
    ch.target[1] = routing.op3;
    ch.target[2] = routing.op2;
    ch.target[3] = kOut;
    ch.mem_target = routing.mem;
}

}  // namespace

Ym2203::Ym2203(int32_t clock, int32_t rate)
{
    tl_tab();  // the tables are ready before the first render
    state_.opn.clock = clock;
    state_.opn.rate = rate;
    state_.mute_mask = 15;
    // Clock and rate must be set by now, since reset derives the tables from them.
    reset();
}

// Address 0 is the reset case. 0x2D and 0x2E each only add a bit, so after both, in either order,
// the selection is 3 until 0x2F clears it.
void Ym2203::set_prescaler(uint8_t address, int divider)
{
    Opn &opn = state_.opn;
    switch (address) {
    case 0:
        opn.prescaler_select = 2;
        break;
    case 0x2D:
        opn.prescaler_select |= 2;
        break;
    case 0x2E:
        opn.prescaler_select |= 1;
        break;
    case 0x2F:
        opn.prescaler_select = 0;
        break;
    }
    set_prescale(state_.opn, opn_pres[opn.prescaler_select & 3] * divider);
}

void Ym2203::write_mode(uint8_t reg, uint8_t value)
{
    Opn &opn = state_.opn;
    switch (reg) {
    case 0x24:
    case 0x25:
    case 0x26:
    case 0x27:
        opn.timers.write(reg, value);
        break;
    case 0x28: {
        int c = value & 3;
        if (c == 3)
            break;
        // Bits 4 to 7 stand for operators 1 to 4. The value 0xF1 keys on all four operators of
        // channels[1], and 0x01 releases them.
        for (int bit = 0; bit < 4; ++bit) {
            Operator &op = state_.channels[c].op[kSlotOfOperator[bit]];
            if (value & (0x10 << bit))
                key_on(op);
            else
                key_off(op);
        }
        break;
    }
    default:
        break;
    }
}

// The low two bits of the address pick the channel, the next two the slot and the high nibble the
// setting: 0x4D is the total level of slot 3 in channels[1]. Addresses ending in binary 11 belong
// to no channel and are dropped.
void Ym2203::write_register(uint8_t reg, uint8_t value)
{
    Opn &opn = state_.opn;
    int c = reg & 3;
    if (c == 3)
        return;
    Channel &ch = state_.channels[c];
    Operator &op = ch.op[(reg >> 2) & 3];
    switch (reg & 0xF0) {
    case 0x30:
        op.multiple = doubled_multiple(value & 15);
        op.detune_row = (value >> 4) & 7;
        ch.refresh = true;
        break;
    case 0x40:
        op.total_level = (value & 0x7F) << 3;
        break;
    case 0x50: {
        uint8_t old_shift = op.ks_shift;
        op.attack_rate = rate_base(value);
        op.ks_shift = static_cast<uint8_t>(3 - (value >> 6));
        // A new key-scale value waits for the refresh, which looks the
        // rates up again only when the key-scale rate moves: the attack
        // rate is taken now in either case, so that it is never lost.
        if (op.ks_shift != old_shift)
            ch.refresh = true;
        look_up_attack(op);
        break;
    }
    case 0x60:
        op.decay_rate = rate_base(value);
        // Uses the key-scale rate as it stands; should a pending refresh move it, the rates are
        // looked up again then.
        look_up_rate(op.decay_rate + op.ks_rate, op.decay_shift, op.decay_select);
        break;
    case 0x70:
        op.sustain_rate = rate_base(value);
        look_up_rate(op.sustain_rate + op.ks_rate, op.sustain_shift, op.sustain_select);
        break;
    case 0x80:
        op.sustain_level = sl_table[value >> 4];
        // Gives 34 to 94 and, unlike rate_base, never 0.
        op.release_rate = 34 + 4 * (value & 15);
        look_up_rate(op.release_rate + op.ks_rate, op.release_shift, op.release_select);
        break;
    case 0x90:
        op.ssg_mode = value & 15;
        op.ssg_flags = (value & 4) >> 1;
        break;
    case 0xA0:
        // The high byte only fills a latch; the low byte makes the frequency take effect, so the
        // high byte has to be written first. The latch is shared by the channels, whichever of
        // them the address names.
        switch (reg & 0x0C) {
        case 0x00:
            set_frequency(opn, opn.fnum_latch, value, ch.fnum_step, ch.key_code);
            ch.refresh = true;
            break;
        case 0x04:
            opn.fnum_latch = value & 0x3F;
            break;
        case 0x08:
            // Here c picks one of channel 3's three separate frequencies, not a channel, which is
            // why channels[2] gets the refresh.
            set_frequency(opn, opn.ch3_fnum_latch, value, opn.ch3_fnum_step[c], opn.ch3_key_code[c]);
            state_.channels[2].refresh = true;
            break;
        case 0x0C:
            opn.ch3_fnum_latch = value & 0x3F;
            break;
        }
        break;
    case 0xB0:
        if ((reg & 0x0C) == 0)
            set_algorithm(ch, value);
        break;
    default:
        break;
    }
}

// What survives a reset: the register copies, each operator's key state,
// phase and settings not listed here, and the feedback history.
void Ym2203::reset()
{
    Opn &opn = state_.opn;
    set_prescaler(0, 1);
    opn.timers.irq_mask = 3;
    opn.timers.set_status(0);
    opn.timers.reset_status(0);
    write_mode(0x27, 0x30);
    opn.env_counter = opn.env_accum = 0;
    opn.timers.status = 0;
    opn.timers.irq = 0;
    opn.timers.mode = 0;
    opn.timers.timer_a = opn.timers.timer_b = 0;
    opn.timers.timer_a_count = opn.timers.timer_b_count = 0;
    for (Channel &ch : state_.channels) {
        ch.fnum_step = 0;
        for (Operator &op : ch.op) {
            op.ssg_mode = 0;
            op.ssg_flags = 0;
            op.env_phase = kOff;
            op.atten = kMaxAtten;
            op.out_atten = kMaxAtten;
        }
    }
    // Counting down clears the latches at 0xA4 and 0xAC before the low bytes at 0xA0 and 0xA8 are
    // written, so the frequencies are computed from a latch of 0.
    for (int reg = 0xB2; reg >= 0x30; --reg)
        write_register(static_cast<uint8_t>(reg), 0);
}

// An even port selects the address and an odd port writes data to it; the address stays selected
// for further data. Either way the caller gets the present interrupt state.
uint8_t Ym2203::write(int port, uint8_t value)
{
    Opn &opn = state_.opn;
    if (!(port & 1)) {
        opn.address = value;
        // The prescaler reacts to the address alone. A data byte that follows is recorded but has
        // no further effect.
        if (value >= 0x2D && value <= 0x2F)
            set_prescaler(value, 1);
        return opn.timers.irq;
    }
    state_.regs[opn.address] = value;
    switch (opn.address & 0xF0) {
    case 0x00:  // SSG: recorded only
        break;
    case 0x20:
        write_mode(opn.address, value);
        break;
    default:
        write_register(opn.address, value);
        break;
    }
    return opn.timers.irq;
}

// To be called when a timer runs out: 0 means timer A, other values timer B. The count is reloaded
// from the period, so the timer runs on.
uint8_t Ym2203::timer_over(int timer)
{
    OpnTimers &timers = state_.opn.timers;
    if (timer) {
        timers.timer_b_over();
        timers.timer_b_count = timers.timer_b_period();
    } else {
        timers.timer_a_over();
        timers.timer_a_count = timers.timer_a_period();
        if (timers.csm())  // the overflow keys channel 3 on
            for (Operator &op : state_.channels[2].op)
                key_on(op);
    }
    return timers.irq;
}

// Writes in operator order, not slot order: operator 3 of channels[1] lands in out[6].
void Ym2203::get_all_tl(uint32_t out[12]) const
{
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 4; ++i)
            out[4 * c + i] = state_.channels[c].op[kSlotOfOperator[i]].out_atten;
}

// Made again in place: a chip is too large for a temporary on a small stack.
static_assert(std::is_trivially_destructible_v<Ym2203>, "a chip is remade without being destroyed");
// Unlike YM2203ResetChip, this also sets the mute mask back to 15.
void YM2203Init(Ym2203 &chip, int32_t clock, int32_t rate) { std::construct_at(&chip, clock, rate); }
void YM2203ResetChip(Ym2203 &chip) { chip.reset(); }
uint8_t YM2203Write(Ym2203 &chip, int port, uint8_t value) { return chip.write(port, value); }
void YM2203UpdateOne(Ym2203 &chip, int16_t *buffer, size_t n) { chip.render(buffer, n); }
uint8_t YM2203TimerOver(Ym2203 &chip, int timer) { return chip.timer_over(timer); }
void YM2203SetMute(Ym2203 &chip, uint32_t mask) { chip.set_mute(mask); }
void YM2203GetAllTL(const Ym2203 &chip, uint32_t out[12]) { chip.get_all_tl(out); }
void YM2203Shutdown(Ym2203 &chip) { std::construct_at(&chip); }

}  // namespace zb::fm
