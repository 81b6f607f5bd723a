#include "ym2203_envelope.h"

#include "ym2203_tables.h"

namespace zb::fm {
namespace {

constexpr int kFastestRate = 94;  // an attack at or above this index lands in one step

void refresh_operator(const Ym2203::Opn &opn, Ym2203::Operator &op, uint32_t fc, uint8_t kc)
{
    auto ks = static_cast<uint8_t>(kc >> op.ks_shift);
    op.phase_step = ((fc + static_cast<uint32_t>(opn.detune_table[op.detune_row][kc])) * op.multiple) >> 1;
    if (ks == op.ks_rate)
        return;
    op.ks_rate = ks;
    look_up_attack(op);
    look_up_rate(op.decay_rate + ks, op.decay_shift, op.decay_select);
    look_up_rate(op.sustain_rate + ks, op.sustain_shift, op.sustain_select);
    look_up_rate(op.release_rate + ks, op.release_shift, op.release_select);
}

bool fires(uint32_t counter, uint8_t shift) { return (counter & ((1u << shift) - 1)) == 0; }

uint32_t increment(uint32_t counter, uint8_t shift, uint8_t select)
{
    return eg_inc[select + ((counter >> shift) & 7)];
}

// Whether a step leaves an operator as it is although its rate fires: the
// rate's increments are all 0 and the level is not at the point where the
// phase would move on (the end of an attack, the sustain level, the top
// of an SSG-EG sustain, beyond the limit of a plain one).
bool rests(const Ym2203::Operator &op, uint8_t select)
{
    if (select != kNeverMoves)
        return false;
    switch (op.env_phase) {
    case kAttack:
        return op.atten > 0;
    case kDecay:
        return op.atten < op.sustain_level;
    case kSustain:
        return op.atten <= ((op.ssg_mode & 8) ? 511 : kMaxAtten);
    default:
        return false;
    }
}

// The shift of the rate of the operator's phase; none when off or resting.
bool phase_shift(const Ym2203::Operator &op, uint8_t &shift)
{
    uint8_t select;
    switch (op.env_phase) {
    case kAttack:
        shift = op.attack_shift, select = op.attack_select;
        break;
    case kDecay:
        shift = op.decay_shift, select = op.decay_select;
        break;
    case kSustain:
        shift = op.sustain_shift, select = op.sustain_select;
        break;
    case kRelease:
        shift = op.release_shift, select = op.release_select;
        break;
    default:
        return false;
    }
    return !rests(op, select);
}

// One operator's envelope step; `swap` is the channel's, shared by the
// operators after this one in the same step. A settled operator (stepped
// since the last register write, no swap since) whose rate does not fire
// keeps its out_atten: the step would compute the same.
void step_operator(Ym2203::Operator &op, uint32_t counter, uint8_t &swap, bool settled)
{
    uint8_t shift;
    if (settled && !swap && !(phase_shift(op, shift) && fires(counter, shift)))
        return;
    bool ssg = op.ssg_mode & 8;
    switch (op.env_phase) {
    case kAttack:
        if (fires(counter, op.attack_shift)) {
            op.atten += (~op.atten * static_cast<int32_t>(increment(counter, op.attack_shift, op.attack_select))) >> 4;
            if (op.atten <= 0) {
                op.atten = 0;
                op.env_phase = kDecay;
            }
        }
        break;
    case kDecay:
        if (fires(counter, op.decay_shift)) {
            uint32_t inc = increment(counter, op.decay_shift, op.decay_select);
            op.atten += static_cast<int32_t>(ssg ? 4 * inc : inc);
            if (op.atten >= op.sustain_level)
                op.env_phase = kSustain;
        }
        break;
    case kSustain:
        if (!fires(counter, op.sustain_shift))
            break;
        if (!ssg) {
            op.atten += static_cast<int32_t>(increment(counter, op.sustain_shift, op.sustain_select));
            if (op.atten > kMaxAtten - 1)
                op.atten = kMaxAtten;
            break;
        }
        op.atten += static_cast<int32_t>(4 * increment(counter, op.sustain_shift, op.sustain_select));
        if (op.atten > 511) {
            op.atten = kMaxAtten;
            if (op.ssg_mode & 1) {  // hold
                if (!(op.ssg_flags & 1))
                    swap = (op.ssg_mode & 2) | 1;
            } else {  // repeat
                op.phase = 0;
                op.atten = 511;
                op.env_phase = kAttack;
                swap = op.ssg_mode & 2;
            }
        }
        break;
    case kRelease:
        if (fires(counter, op.release_shift)) {
            op.atten += static_cast<int32_t>(increment(counter, op.release_shift, op.release_select));
            if (op.atten > kMaxAtten - 1) {
                op.atten = kMaxAtten;
                op.env_phase = kOff;
            }
        }
        break;
    default:
        break;
    }
    op.out_atten = static_cast<uint32_t>(op.total_level + op.atten);
    if (ssg && (op.ssg_flags & 2) && op.env_phase != kOff)
        op.out_atten ^= 511;
    op.ssg_flags ^= swap;
}

}  // namespace

void look_up_attack(Ym2203::Operator &op)
{
    int32_t rate = op.attack_rate + op.ks_rate;
    if (rate >= kFastestRate) {
        op.attack_shift = 0;
        op.attack_select = kAttackInOneStep;
    } else {
        look_up_rate(rate, op.attack_shift, op.attack_select);
    }
}

void look_up_rate(int32_t rate, uint8_t &shift, uint8_t &select)
{
    shift = eg_rate_shift[rate];
    select = eg_rate_select[rate];
}

void refresh_channel(Ym2203::State &chip, int c)
{
    const Ym2203::Opn &opn = chip.opn;
    Ym2203::Channel &ch = chip.channels[c];
    ch.refresh = false;
    if (c == 2 && opn.timers.channel3_special()) {
        for (int slot = 0; slot < 3; ++slot) {
            int f = kChannel3FrequencyOfSlot[slot];
            refresh_operator(opn, ch.op[slot], opn.ch3_fnum_step[f], opn.ch3_key_code[f]);
        }
        refresh_operator(opn, ch.op[3], ch.fnum_step, ch.key_code);
        return;
    }
    for (Ym2203::Operator &op : ch.op)
        refresh_operator(opn, op, ch.fnum_step, ch.key_code);
}

uint32_t fire_mask(const Ym2203::Channel &ch)
{
    uint32_t mask = 0xFFFFFFFF;
    uint8_t shift;
    for (const Ym2203::Operator &op : ch.op)
        if (phase_shift(op, shift))
            mask &= (1u << shift) - 1;
    return mask;
}

bool envelope_step(Ym2203::Channel &ch, uint32_t counter, bool settled)
{
    uint8_t swap = 0;
    for (Ym2203::Operator &op : ch.op)
        step_operator(op, counter, swap, settled);
    return swap == 0;
}

}  // namespace zb::fm
