// The YM2203's life cycle and register interface: prescaler, mode and key
// register, operator and channel registers, timers.
#include "ym2203.h"

#include <cstring>

#include "ym2203_envelope.h"
#include "ym2203_tables.h"

namespace zb::fm {
namespace {

void OPNSetPres(FM_OPN &opn, int prescale)
{
    opn.clock_ratio = opn.rate ? static_cast<double>(opn.clock) / opn.rate / prescale : 0;
    opn.env_step = static_cast<uint32_t>(opn.clock_ratio * 65536);
    opn.env_period = 3 * 65536;
    for (int d = 0; d < 4; ++d) {
        for (int i = 0; i < 32; ++i) {
            auto amount = static_cast<int32_t>(kDetune[d][i] * 1024 * opn.clock_ratio * 65536 / (1 << 20));
            opn.detune_table[d][i] = amount;
            opn.detune_table[d + 4][i] = -amount;
        }
    }
    for (int i = 0; i < 4096; ++i)
        opn.freq_table[i] = static_cast<uint32_t>(i * 32 * opn.clock_ratio * 64);
}

void OPNPrescaler_w(FM_OPN &opn, uint8_t address, int divider)
{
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
    OPNSetPres(opn, opn_pres[opn.prescaler_select & 3] * divider);
}

void key_on(FM_OPERATOR &op)
{
    if (op.key_on)
        return;
    op.key_on = 1;
    op.phase = 0;
    op.env_phase = kAttack;
    if (op.atten > kMaxAtten - 1)
        op.atten = 511;
}

void key_off(FM_OPERATOR &op)
{
    if (!op.key_on)
        return;
    op.key_on = 0;
    if (op.env_phase > kRelease)
        op.env_phase = kRelease;
}

void OPNWriteMode(YM2203_CHIP &chip, uint8_t reg, uint8_t value)
{
    FM_OPN &opn = chip.opn;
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
        for (int bit = 0; bit < 4; ++bit) {
            FM_OPERATOR &op = chip.channels[c].op[kSlotOfOperator[bit]];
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

int32_t rate_base(uint8_t value) { return (value & 0x1F) ? 32 + 2 * (value & 0x1F) : 0; }

// F-number and block from a latch and the low byte: phase step and key code.
void set_frequency(const FM_OPN &opn, uint8_t latch, uint8_t low, uint32_t &step, uint8_t &key_code)
{
    uint32_t fn = ((latch & 7u) << 8) + low;
    uint32_t block = latch >> 3;
    key_code = opn_key_code(block, fn);
    step = opn.freq_table[fn * 2] >> (7 - block);
}

void set_algorithm(FM_CHANNEL &ch, uint8_t value)
{
    ch.algorithm = value & 7;
    int feedback = (value >> 3) & 7;
    ch.feedback_shift = static_cast<uint8_t>(feedback ? feedback + 6 : 0);
    const Routing &routing = kRouting[ch.algorithm];
    ch.target[0] = routing.op1;
    ch.target[1] = routing.op3;
    ch.target[2] = routing.op2;
    ch.target[3] = kOut;
    ch.mem_target = routing.mem;
}

void OPNWriteReg(YM2203_CHIP &chip, uint8_t reg, uint8_t value)
{
    FM_OPN &opn = chip.opn;
    int c = reg & 3;
    if (c == 3)
        return;
    FM_CHANNEL &ch = chip.channels[c];
    FM_OPERATOR &op = ch.op[(reg >> 2) & 3];
    switch (reg & 0xF0) {
    case 0x30:
        op.multiple = doubled_multiple(value & 15);
        op.detune_row = (value >> 4) & 7;
        ch.op[0].phase_step = kRefreshMark;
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
            ch.op[0].phase_step = kRefreshMark;
        look_up_attack(op);
        break;
    }
    case 0x60:
        op.decay_rate = rate_base(value);
        look_up_rate(op.decay_rate + op.ks_rate, op.decay_shift, op.decay_select);
        break;
    case 0x70:
        op.sustain_rate = rate_base(value);
        look_up_rate(op.sustain_rate + op.ks_rate, op.sustain_shift, op.sustain_select);
        break;
    case 0x80:
        op.sustain_level = sl_table[value >> 4];
        op.release_rate = 34 + 4 * (value & 15);
        look_up_rate(op.release_rate + op.ks_rate, op.release_shift, op.release_select);
        break;
    case 0x90:
        op.ssg_mode = value & 15;
        op.ssg_flags = (value & 4) >> 1;
        break;
    case 0xA0:
        switch (reg & 0x0C) {
        case 0x00:
            set_frequency(opn, opn.fnum_latch, value, ch.fnum_step, ch.key_code);
            ch.op[0].phase_step = kRefreshMark;
            break;
        case 0x04:
            opn.fnum_latch = value & 0x3F;
            break;
        case 0x08:
            set_frequency(opn, opn.ch3_fnum_latch, value, opn.ch3_fnum_step[c], opn.ch3_key_code[c]);
            chip.channels[2].op[0].phase_step = kRefreshMark;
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

}  // namespace

YM2203_CHIP *YM2203Init(const Ym2203Heap &heap, int32_t clock, int32_t rate)
{
    auto *chip = static_cast<YM2203_CHIP *>(heap.calloc(1, sizeof(YM2203_CHIP)));
    if (!chip)
        return nullptr;
    tl_tab();  // the tables are ready before the first render
    chip->opn.clock = clock;
    chip->opn.rate = rate;
    chip->mute_mask = 15;
    YM2203ResetChip(chip);
    return chip;
}

// What survives a reset: the register copies, each operator's key state,
// phase and settings not listed here, and the feedback history.
void YM2203ResetChip(YM2203_CHIP *chip)
{
    FM_OPN &opn = chip->opn;
    OPNPrescaler_w(opn, 0, 1);
    opn.timers.irq_mask = 3;
    opn.timers.set_status(0);
    opn.timers.reset_status(0);
    OPNWriteMode(*chip, 0x27, 0x30);
    opn.env_counter = opn.env_accum = 0;
    opn.timers.status = 0;
    opn.timers.irq = 0;
    opn.timers.mode = 0;
    opn.timers.timer_a = opn.timers.timer_b = 0;
    opn.timers.timer_a_count = opn.timers.timer_b_count = 0;
    for (FM_CHANNEL &ch : chip->channels) {
        ch.fnum_step = 0;
        for (FM_OPERATOR &op : ch.op) {
            op.ssg_mode = 0;
            op.ssg_flags = 0;
            op.env_phase = kOff;
            op.atten = kMaxAtten;
            op.out_atten = kMaxAtten;
        }
    }
    for (int reg = 0xB2; reg >= 0x30; --reg)
        OPNWriteReg(*chip, static_cast<uint8_t>(reg), 0);
}

uint8_t YM2203Write(YM2203_CHIP *chip, int port, uint8_t value)
{
    FM_OPN &opn = chip->opn;
    if (!(port & 1)) {
        opn.address = value;
        if (value >= 0x2D && value <= 0x2F)
            OPNPrescaler_w(opn, value, 1);
        return opn.timers.irq;
    }
    chip->regs[opn.address] = value;
    switch (opn.address & 0xF0) {
    case 0x00:  // SSG: recorded only
        break;
    case 0x20:
        OPNWriteMode(*chip, opn.address, value);
        break;
    default:
        OPNWriteReg(*chip, opn.address, value);
        break;
    }
    return opn.timers.irq;
}

uint8_t YM2203TimerOver(YM2203_CHIP *chip, int timer)
{
    FM_OPN &opn = chip->opn;
    if (timer) {
        opn.timers.timer_b_over();
        opn.timers.timer_b_count = opn.timers.timer_b_period();
    } else {
        opn.timers.timer_a_over();
        opn.timers.timer_a_count = opn.timers.timer_a_period();
        if (opn.timers.csm())  // the overflow keys channel 3 on
            for (FM_OPERATOR &op : chip->channels[2].op)
                key_on(op);
    }
    return opn.timers.irq;
}

void YM2203SetMute(YM2203_CHIP *chip, uint32_t mask) { chip->mute_mask = mask; }

void YM2203GetAllTL(const YM2203_CHIP *chip, uint32_t out[12])
{
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 4; ++i)
            out[4 * c + i] = chip->channels[c].op[kSlotOfOperator[i]].out_atten;
}

void YM2203Shutdown(const Ym2203Heap &heap, YM2203_CHIP *chip)
{
    if (chip)
        heap.free(chip);
}

}  // namespace zb::fm
