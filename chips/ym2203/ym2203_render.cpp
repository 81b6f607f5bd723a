// The YM2203's sample loop: envelope clock, the four operators of each
// channel in their algorithm's connection, and the limited mix.
#include <algorithm>

#include "ym2203.h"
#include "ym2203_envelope.h"
#include "ym2203_tables.h"

namespace zb::fm {
namespace {

constexpr size_t kRun = 256;  // samples rendered channel by channel at a time

struct Tables {
    const int32_t *tl = tl_tab();
    const uint32_t *sin = sin_tab();

    int32_t output(uint32_t phase, uint32_t out_atten, uint32_t modulation) const
    {
        uint32_t index = (((phase & 0xFFFF0000u) + modulation) >> 16) & (kSinTabSize - 1);
        uint32_t t = out_atten * 8 + sin[index];
        return tl[t];  // 0 beyond kTlTabSize
    }
};

// `n` samples of a channel of algorithm kAlgorithm, with its envelope
// steps before the samples they fall on: ticks[i] steps before sample i,
// the first at clock `counter` + 1. The routing is fixed per instance and
// the operators' state is held in scalars, so the values one sample adds
// to are locals; an envelope step goes through the channel record.
template <int kAlgorithm>
void render_channel(Tables tables, Ym2203::Channel &ch, const uint32_t *ticks, uint32_t counter, int32_t *out, size_t n)
{
    constexpr Routing kTo = kRouting[kAlgorithm];
    uint32_t phase[4], step[4], atten[4];
    for (int k = 0; k < 4; ++k) {
        phase[k] = ch.op[k].phase;
        step[k] = ch.op[k].phase_step;
        atten[k] = ch.op[k].out_atten;
    }
    int32_t history0 = ch.fb_history[0], history1 = ch.fb_history[1], mem_sample = ch.mem_sample;
    const uint8_t feedback_shift = ch.feedback_shift;
    // One sample into out[i]; the phases move on.
    auto sample = [&](size_t i) {
        int32_t v[kConnectionCount] = {};  // by Connection; kNowhere collects what is never read
        v[kTo.mem] = mem_sample;

        // Operator 1 reaches the others one sample late.
        int32_t feedback = history0 + history1;
        history0 = history1;
        if (kTo.op1 == kNowhere)  // algorithm 5: operator 1 feeds operators 2, 3 and 4
            v[kMem] = v[kC1] = v[kC2] = history0;
        else
            v[kTo.op1] += history0;
        history1 = 0;
        if (atten[0] < kSilentAtten)
            history1 = tables.output(phase[0], atten[0], feedback_shift ? uint32_t(feedback) << feedback_shift : 0);

        if (atten[1] < kSilentAtten)  // operator 3
            v[kTo.op3] += tables.output(phase[1], atten[1], static_cast<uint32_t>(v[kM2]) << 15);
        if (atten[2] < kSilentAtten)  // operator 2
            v[kTo.op2] += tables.output(phase[2], atten[2], static_cast<uint32_t>(v[kC1]) << 15);
        if (atten[3] < kSilentAtten)  // operator 4
            v[kOut] += tables.output(phase[3], atten[3], static_cast<uint32_t>(v[kC2]) << 15);

        mem_sample = v[kMem];
        out[i] = v[kOut];
        for (int k = 0; k < 4; ++k)
            phase[k] += step[k];
    };

    bool settled = false;      // registers may have changed since the last call
    uint32_t fire_clocks = 0;  // fire_mask() of the settled channel
    size_t i = 0;
    while (i < n) {
        bool stepped = false;
        for (uint32_t t = 0; t < ticks[i]; ++t) {
            ++counter;
            if (settled && (counter & fire_clocks))
                continue;  // no rate fires: the step would change nothing
            if (!stepped) {
                for (int k = 0; k < 4; ++k)
                    ch.op[k].phase = phase[k];
                stepped = true;
            }
            settled = envelope_step(ch, counter, settled);
            fire_clocks = fire_mask(ch);
        }
        if (stepped) {  // the envelope moves the attenuations and may restart a phase
            for (int k = 0; k < 4; ++k) {
                phase[k] = ch.op[k].phase;
                atten[k] = ch.op[k].out_atten;
            }
        }
        // The samples before the one whose envelope clocks reach the next
        // clock with work render without a call, their clocks only counted.
        // The fire mask is a run of low bits: that clock is the next with
        // all of them 0.
        size_t end = i + 1;
        if (settled) {
            uint64_t room = (uint64_t{counter | fire_clocks} + 1) - counter;  // clocks to it
            for (; end < n && ticks[end] < room; ++end) {
                room -= ticks[end];
                counter += ticks[end];
            }
        }
        if (atten[0] >= kSilentAtten && atten[1] >= kSilentAtten && atten[2] >= kSilentAtten &&
            atten[3] >= kSilentAtten) {
            // No operator sounds: once operator 1's outputs and the delayed
            // value have passed, the channel adds nothing and only its
            // phases move.
            for (; i < end && (history0 | history1 | mem_sample); ++i)
                sample(i);
            std::fill(out + i, out + end, 0);
            for (int k = 0; k < 4; ++k)
                phase[k] += step[k] * static_cast<uint32_t>(end - i);
            i = end;
        }
        for (; i < end; ++i)
            sample(i);
    }
    for (int k = 0; k < 4; ++k)
        ch.op[k].phase = phase[k];
    ch.fb_history[0] = history0;
    ch.fb_history[1] = history1;
    ch.mem_sample = mem_sample;
}

using RenderChannel = void (*)(Tables, Ym2203::Channel &, const uint32_t *, uint32_t, int32_t *, size_t);
constexpr RenderChannel kRenderChannel[8] = {
    render_channel<0>, render_channel<1>, render_channel<2>, render_channel<3>,
    render_channel<4>, render_channel<5>, render_channel<6>, render_channel<7>,
};

}  // namespace

// The envelope clock is run over a run of samples first; then each channel
// renders the run, stepping its own envelope where the clock ticked (the
// channels share nothing else), and the mix follows.
void Ym2203::render(int16_t *buffer, size_t n)
{
    Opn &opn = state_.opn;
    for (int c = 0; c < 3; ++c)
        if (state_.channels[c].refresh)
            refresh_channel(state_, c);

    const Tables tables;
    for (size_t done = 0; done < n; done += kRun) {
        size_t m = std::min(kRun, n - done);
        uint32_t ticks[kRun];
        uint32_t counter = opn.env_counter;
        for (size_t i = 0; i < m; ++i) {
            opn.env_accum += opn.env_step;
            ticks[i] = 0;
            while (opn.env_accum >= opn.env_period) {
                opn.env_accum -= opn.env_period;
                ++ticks[i];
            }
            opn.env_counter += ticks[i];
        }
        int32_t out_fm[3][kRun];
        for (int c = 0; c < 3; ++c)
            kRenderChannel[state_.channels[c].algorithm](tables, state_.channels[c], ticks, counter, out_fm[c], m);
        for (size_t i = 0; i < m; ++i) {
            int32_t mix = 0;
            for (int c = 0; c < 3; ++c)
                if (state_.mute_mask & (1u << c))
                    mix += out_fm[c][i];
            mix = std::clamp(mix, -16384, 16383);
            buffer[done + i] = static_cast<int16_t>(static_cast<uint16_t>(buffer[done + i] + mix));
        }
    }
}

}  // namespace zb::fm
