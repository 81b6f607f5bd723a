// The YM2203's sample loop: envelope clock, the four operators of each
// channel in their algorithm's connection, and the limited mix.
#include <algorithm>

#include "ym2203.h"
#include "ym2203_envelope.h"
#include "ym2203_tables.h"

namespace zb::tfm {
namespace {

// The values one channel's operators add to within one sample, indexed by
// Connection; kNowhere collects what goes nowhere that is read.
using Scratch = int32_t[kConnectionCount];

struct Tables {
    const int32_t *tl = tl_tab();
    const uint32_t *sin = sin_tab();

    int32_t output(uint32_t phase, uint32_t out_atten, uint32_t modulation) const
    {
        // The fraction of the phase is cleared before the modulation is added, so it cannot carry
        // into the index. Negative modulation wraps as unsigned and the mask folds it back into
        // the table: an operator output of -100, shifted left by 15, moves the index back by 50.
        uint32_t index = (((phase & 0xFFFF0000u) + modulation) >> 16) & (kSinTabSize - 1);
        uint32_t t = out_atten * 8 + sin[index];
        return t < static_cast<uint32_t>(kTlTabSize) ? tl[t] : 0;
    }
};

void compute_channel(const Tables &tables, FM_CHANNEL &ch, int32_t &out)
{
    Scratch v = {};
    // What went to kMem in the previous sample enters here, before any operator runs, which makes
    // that path one sample late.
    v[ch.mem_target] = ch.mem_sample;

    FM_OPERATOR &op1 = ch.op[0];
    // Operator 1 is modulated by the sum of its last two outputs, while the others receive its
    // previous one. With a history of {10, 30} the feedback is 40, the others get 30, and the new
    // output waits in fb_history[1], or 0 when the operator is silent.
    int32_t feedback = ch.fb_history[0] + ch.fb_history[1];
    ch.fb_history[0] = ch.fb_history[1];
    if (ch.target[0] == kNowhere)  // algorithm 5: operator 1 feeds operators 2, 3 and 4
        v[kMem] = v[kC1] = v[kC2] = ch.fb_history[0];
    else
        v[ch.target[0]] += ch.fb_history[0];
    ch.fb_history[1] = 0;
    if (op1.out_atten < kSilentAtten) {
        uint32_t modulation = ch.feedback_shift ? static_cast<uint32_t>(feedback) << ch.feedback_shift : 0;
        ch.fb_history[1] = tables.output(op1.phase, op1.out_atten, modulation);
    }

    // Operator 3 is op[1] and runs before operator 2, which is op[2]. The order matters, since an
    // input is read as it stands and anything added to it later misses this sample.
    const FM_OPERATOR &op3 = ch.op[1];
    if (op3.out_atten < kSilentAtten)
        v[ch.target[1]] += tables.output(op3.phase, op3.out_atten, static_cast<uint32_t>(v[kM2]) << 15);
    const FM_OPERATOR &op2 = ch.op[2];
    if (op2.out_atten < kSilentAtten)
        v[ch.target[2]] += tables.output(op2.phase, op2.out_atten, static_cast<uint32_t>(v[kC1]) << 15);
    const FM_OPERATOR &op4 = ch.op[3];
    if (op4.out_atten < kSilentAtten)
        v[kOut] += tables.output(op4.phase, op4.out_atten, static_cast<uint32_t>(v[kC2]) << 15);

    ch.mem_sample = v[kMem];
    out = v[kOut];
    for (FM_OPERATOR &op : ch.op)
        op.phase += op.phase_step;
}

}  // namespace

void YM2203UpdateOne(YM2203_CHIP *chip, int16_t *buffer, size_t n)
{
    FM_OPN &opn = chip->opn;
    // The mark sits in the phase step itself, so it has to be replaced before the loop, which
    // would otherwise add it to the phase.
    for (int c = 0; c < 3; ++c)
        if (chip->channels[c].op[0].phase_step == kRefreshMark)
            refresh_channel(*chip, c);

    const Tables tables;
    for (size_t i = 0; i < n; ++i) {
        opn.env_accum += opn.env_step;
        // The remainder is kept, so the envelope clock does not drift. With a step of 3 and a
        // period of 2, the first sample from 0 gives one envelope step and the next gives two.
        while (opn.env_accum >= opn.env_period) {
            opn.env_accum -= opn.env_period;
            ++opn.env_counter;
            envelope_step(*chip);
        }
        int32_t out_fm[3];
        int32_t mix = 0;
        for (int c = 0; c < 3; ++c) {
            // A channel left out of the mix is still computed so that its phases and feedback move
            // on. A set bit in mute_mask means the channel is heard.
            compute_channel(tables, chip->channels[c], out_fm[c]);
            if (chip->mute_mask & (1u << c))
                mix += out_fm[c];
        }
        // Each chip is held to half the 16-bit range, so two of them added into a cleared buffer
        // reach at most -32768 to 32766 and cannot wrap.
        mix = std::clamp(mix, -16384, 16383);
        buffer[i] = static_cast<int16_t>(static_cast<uint16_t>(buffer[i] + mix));
    }
}

}  // namespace zb::tfm
