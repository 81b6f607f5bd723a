#include "ym2151.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "envelope_rates.h"

namespace zb::fm {

namespace {

// One level unit attenuates by 2^(-kLevelUnit / 8).
constexpr double kLevelUnit = 0.1240234375;

// Attack attenuations, one per 14 positions of the attack curve.
constexpr uint16_t kAttackSteps[73] = {0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,   12,  13,  14,
                                       16,  18,  20,  22,  24,  26,  28,  31,  34,  37,  40,  43,   46,  50,  54,
                                       58,  63,  68,  73,  78,  84,  90,  97,  104, 111, 120, 129,  138, 148, 158,
                                       168, 180, 193, 207, 222, 238, 254, 271, 289, 308, 329, 352,  377, 404, 433,
                                       464, 498, 535, 575, 618, 664, 713, 766, 823, 884, 950, 1021, 1023};

// Detune 2 in frequency-table steps (768 to the octave).
constexpr uint16_t kDt2[4] = {0, 384, 500, 608};

// Note code to semitone; codes 3, 7, 11 and 15 take the next note.
constexpr uint8_t kNoteOfCode[16] = {0, 1, 2, 3, 3, 4, 5, 6, 6, 7, 8, 9, 9, 10, 11, 12};

// Conversions that the chip's tables make: toward zero, and through
// unsigned for values of 2^31 and more.
int32_t to_word(double value) { return value >= 2147483648.0 ? int32_t(uint32_t(value)) : int32_t(value); }

struct SharedTables {
    uint16_t sine[2048];
    int32_t attack_curve[1024];
    int32_t d1l[16];

    SharedTables()
    {
        for (int k = 0; k < 2048; ++k) {
            double m = std::sin(2.0 * k * M_PI / 2048.0);
            if (m > -0.0001 && m < 0.0001)
                sine[k] = 1023;
            else if (m > 0)
                sine[k] = uint16_t(std::log(1.0 / m) * 8.0 / std::log(2.0) / kLevelUnit);
            else
                sine[k] = uint16_t(std::log(-1.0 / m) * 8.0 / std::log(2.0) / kLevelUnit + 5120.0);
        }
        for (int i = 0; i < 1022; ++i)
            attack_curve[i] = kAttackSteps[i / 14] << 16;
        attack_curve[1022] = attack_curve[1023] = 1023 << 16;
        for (int i = 0; i < 15; ++i)
            d1l[i] = int32_t(i * 24.188976377952756 * 65536.0);
        d1l[15] = int32_t(749.8582677165355 * 65536.0);
    }
};

const SharedTables &shared_tables()
{
    static const SharedTables tables;
    return tables;
}

}  // namespace

void Ym2151::build_level_table(int32_t *level_table)
{
    for (int x = 0; x < 1024; ++x) {
        level_table[x] = int32_t(536870912.0 / std::pow(2.0, x * kLevelUnit * 0.125));
        level_table[5120 + x] = -level_table[x];
    }
    std::fill(level_table + 1024, level_table + 5120, 0);
    std::fill(level_table + 6144, level_table + kLevelTableSize, 0);
}

uint32_t Ym2151::key_code_index(uint8_t key_code)
{
    return ((key_code >> 4 & 7) * 12 + kNoteOfCode[key_code & 15]) * 64 + 768;
}

Ym2151::Ym2151(uint32_t clock, uint32_t rate, const int32_t *level_table)
    : level_table_(level_table), sine_(shared_tables().sine), attack_curve_(shared_tables().attack_curve)
{
    if (rate == 0)
        rate = 10000;
    double f = clock / 3579545.0 * 3.4375;
    for (int p = 0; p < 768; ++p) {
        uint32_t step = uint32_t(std::pow(2.0, (p + 256) / 768.0) * f * 2048.0 / rate * 65536.0);
        for (int o = 0; o < 11; ++o)
            tables_.freq[768 * o + p] = step << o;
    }
    for (int d = 0; d < 4; ++d)
        for (int j = 0; j < 32; ++j) {
            tables_.dt1[32 * d + j] =
                int32_t(kDetune[d][j] * double(clock) * 0.125 * std::pow(2.0, -24) * 2048.0 / rate * 65536.0);
            tables_.dt1[128 + 32 * d + j] = -tables_.dt1[32 * d + j];
        }
    for (int r = 4; r < 64; ++r) {
        double s = envelope_rate(double(clock) / rate, r) * 65536.0;
        double divisor = r <= 51 ? 27876.0 : r <= 55 ? 30600.0 : r <= 59 ? 32200.0 : 30400.0;
        tables_.ar[r] = r >= 62 ? kSilent : to_word(s / divisor);
        tables_.dr[r] = to_word(s / 385303.47656);
    }
    std::fill(tables_.ar + 64, tables_.ar + 96, tables_.ar[63]);
    std::fill(tables_.dr + 64, tables_.dr + 96, tables_.dr[63]);
    reset();
}

void Ym2151::reset()
{
    state_ = State{};
    for (Operator &op : state_.op)
        op.envelope = kSilent;
    write(0x1B, 0);
    for (int reg = 0x20; reg <= 0xFF; ++reg)
        write(uint8_t(reg), 0);
}

void Ym2151::update_phase_step(Operator &op)
{
    uint32_t base = tables_.freq[key_code_index(op.key_code) + op.key_fraction + op.dt2_offset] +
                    uint32_t(tables_.dt1[op.dt1_row + (op.key_code >> 2)]);
    op.phase_step = op.multiple * base;
}

void Ym2151::update_envelope_steps(Operator &op)
{
    int k = op.key_code >> op.ks_shift;
    op.ar_step = tables_.ar[op.ar_index + k];
    op.d1r_step = tables_.dr[op.d1r_index + k];
    op.d2r_step = tables_.dr[op.d2r_index + k];
    op.rr_step = tables_.dr[op.rr_index + k];
}

void Ym2151::key_on_off(uint8_t value)
{
    int c = value & 7;
    // M1, C1, M2, C2 are bits 3 to 6; their slots c, c + 16, c + 8, c + 24.
    static constexpr int kSlotOfBit[4] = {0, 16, 8, 24};
    for (int bit = 0; bit < 4; ++bit) {
        Operator &op = state_.op[c + kSlotOfBit[bit]];
        bool on = value >> (3 + bit) & 1;
        if (on && !op.key_on) {
            op.phase = 0;
            op.key_on = 1;
            op.attack_count = op.envelope = kSilent;
            op.env_phase = kAttack;
            if (bit == 0)
                op.fb_memory = 0;
        } else if (!on && op.key_on) {
            op.key_on = 0;
            op.env_phase = kRelease;
        }
    }
}

void Ym2151::write(uint8_t reg, uint8_t value)
{
    if (reg < 0x20) {
        if (reg == 0x08)
            key_on_off(value);
        return;  // LFO, noise, timers: accepted without effect
    }
    if (reg < 0x40) {
        int c = reg & 7;
        Operator *ops[4] = {&state_.op[c], &state_.op[c + 8], &state_.op[c + 16], &state_.op[c + 24]};
        Operator &m1 = *ops[0];
        switch (reg & 0x38) {
        case 0x20:
            m1.fb_shift = uint8_t((8 - (value >> 3 & 7)) & 7);
            state_.connection[c] = value & 7;
            state_.pan_mask[2 * c] = value & 0x40 ? -1 : 0;
            state_.pan_mask[2 * c + 1] = value & 0x80 ? -1 : 0;
            break;
        case 0x28: {
            uint8_t kc = value & 0x7F;
            if (kc == m1.key_code)
                break;
            for (Operator *op : ops) {
                op->key_code = kc;
                update_phase_step(*op);
                update_envelope_steps(*op);
            }
            break;
        }
        case 0x30: {
            uint8_t kf = value >> 2;
            if (kf == m1.key_fraction)
                break;
            for (Operator *op : ops) {
                op->key_fraction = kf;
                update_phase_step(*op);
            }
            break;
        }
        default:
            break;  // 0x38: PMS/AMS without effect
        }
        return;
    }

    Operator &op = state_.op[reg & 0x1F];
    switch (reg & 0xE0) {
    case 0x40: {
        uint8_t row = uint8_t((value & 0x70) * 2);
        uint8_t multiple = doubled_multiple(value & 0x0F);
        if (row != op.dt1_row || multiple != op.multiple) {
            op.dt1_row = row;
            op.multiple = multiple;
            update_phase_step(op);
        }
        break;
    }
    case 0x60:
        op.total_level = (value & 0x7F) * 8;
        break;
    case 0x80: {
        uint8_t ar_index = uint8_t((value & 0x1F) * 2);
        uint8_t ks_shift = uint8_t(5 - (value >> 6));
        if (ar_index != op.ar_index || ks_shift != op.ks_shift) {
            bool all = ks_shift != op.ks_shift;
            op.ar_index = ar_index;
            op.ks_shift = ks_shift;
            if (all)
                update_envelope_steps(op);
            else
                op.ar_step = tables_.ar[op.ar_index + (op.key_code >> op.ks_shift)];
        }
        break;
    }
    case 0xA0:
        op.d1r_index = uint8_t((value & 0x1F) * 2);
        op.d1r_step = tables_.dr[op.d1r_index + (op.key_code >> op.ks_shift)];
        break;
    case 0xC0: {
        uint16_t dt2 = kDt2[value >> 6];
        if (dt2 != op.dt2_offset) {
            op.dt2_offset = dt2;
            update_phase_step(op);
        }
        op.d2r_index = uint8_t((value & 0x1F) * 2);
        op.d2r_step = tables_.dr[op.d2r_index + (op.key_code >> op.ks_shift)];
        break;
    }
    case 0xE0:
        op.rr_index = uint8_t((value & 0x0F) * 4 + 2);
        op.d1l_level = shared_tables().d1l[value >> 4];
        op.rr_step = tables_.dr[op.rr_index + (op.key_code >> op.ks_shift)];
        break;
    }
}

namespace {

// One envelope step; the attenuation in level units afterwards.
inline int32_t step_envelope(Ym2151::Operator &op, const int32_t *attack_curve)
{
    switch (op.env_phase) {
    case Ym2151::kAttack:
        op.attack_count -= op.ar_step;
        if (op.attack_count <= 0xFFFE) {
            op.env_phase = Ym2151::kDecay1;
            op.envelope = 0xFFFF;
        } else {
            // An attack step of 0 never leaves 1024 << 16: the operator stays silent.
            int32_t position = op.attack_count >> 16;
            op.envelope = position < 1024 ? attack_curve[position] : Ym2151::kSilent;
        }
        break;
    case Ym2151::kDecay1:
        op.envelope += op.d1r_step;
        if (uint32_t(op.envelope) > uint32_t(op.d1l_level)) {
            op.envelope = op.d1l_level;
            op.env_phase = Ym2151::kDecay2;
        }
        break;
    case Ym2151::kDecay2:
    case Ym2151::kRelease:
        op.envelope += op.env_phase == Ym2151::kDecay2 ? op.d2r_step : op.rr_step;
        if (uint32_t(op.envelope) > 0x3FF0000u) {
            op.envelope = Ym2151::kSilent;
            op.env_phase = Ym2151::kOff;
        }
        break;
    default:
        break;
    }
    return op.total_level + (op.envelope >> 16);
}

// Where M1, C1 and M2 (operators 1, 2 and 3) add their output, by
// connection, as masks (all ones where the output goes) over the inputs of
// C1, M2, C2 and the channel output; C2 always goes to the output. Masks
// instead of branches keep the eight connections on one path.
struct Routing {
    int32_t m1[4], c1[4], m2[4];
};
constexpr Routing routing_of(const Algorithm &a)
{
    Routing r{};
    for (int to = 0; to < 4; ++to) {  // the bits of Destination in order
        r.m1[to] = a.op[0] >> to & 1 ? -1 : 0;
        r.c1[to] = a.op[1] >> to & 1 ? -1 : 0;
        r.m2[to] = a.op[2] >> to & 1 ? -1 : 0;
    }
    return r;
}
constexpr Routing kRouting[8] = {
    routing_of(kAlgorithms[0]), routing_of(kAlgorithms[1]), routing_of(kAlgorithms[2]), routing_of(kAlgorithms[3]),
    routing_of(kAlgorithms[4]), routing_of(kAlgorithms[5]), routing_of(kAlgorithms[6]), routing_of(kAlgorithms[7]),
};

}  // namespace

// The amplitude of a modulated operator this sample; 0 when silent.
inline int32_t Ym2151::operator_output(Operator &op, uint32_t modulation)
{
    op.phase += op.phase_step;
    int32_t level = step_envelope(op, attack_curve_);
    if (level > 1023)
        return 0;
    return level_table_[sine_[(op.phase + modulation) >> 16 & 0x7FF] + level];
}

// `count` samples of a channel's operators `ops` (M1, C1, M2, C2) with the
// envelope generator in full. Within a sample the operators run M1, C1,
// M2, C2, so each modulation input is complete before it is read. The
// modulation inputs wrap as 32-bit phase offsets; the output is summed in
// 64 bits, since four in-phase carriers at full level reach exactly 2^31.
void Ym2151::full_run(Operator *ops, uint8_t connection, int32_t *out, int32_t count)
{
    const Routing &r = kRouting[connection];
    Operator m1 = ops[0], c1 = ops[1], m2 = ops[2], c2 = ops[3];
    for (int32_t i = 0; i < count; ++i) {
        m1.phase += m1.phase_step;
        int32_t level = step_envelope(m1, attack_curve_);
        int32_t a = 0;
        if (level <= 1023) {
            if (m1.fb_shift) {
                uint32_t phase = m1.phase + uint32_t(m1.fb_memory >> m1.fb_shift);
                int32_t fed = level_table_[sine_[phase >> 16 & 0x7FF] + level];
                a = (m1.fb_memory + fed) / 2;
                m1.fb_memory = fed;
            } else {
                a = level_table_[sine_[m1.phase >> 16 & 0x7FF] + level];
            }
        }
        uint32_t c1_in = uint32_t(a & r.m1[0]), m2_in = uint32_t(a & r.m1[1]), c2_in = uint32_t(a & r.m1[2]);
        int64_t sum = a & r.m1[3];

        a = operator_output(c1, c1_in);
        m2_in += uint32_t(a & r.c1[1]);
        c2_in += uint32_t(a & r.c1[2]);
        sum += a & r.c1[3];

        a = operator_output(m2, m2_in);
        c2_in += uint32_t(a & r.m2[2]);
        sum += a & r.m2[3];

        sum += operator_output(c2, c2_in);
        out[i] = int32_t(sum >> 16);
    }
    ops[0] = m1;
    ops[1] = c1;
    ops[2] = m2;
    ops[3] = c2;
}

// How many of the next `limit` samples the operator's envelope moves on a
// straight line (or not at all) without leaving its phase: 0 in the attack,
// which follows a curve, and for a step outside the usual range.
int32_t Ym2151::steady_samples(const Operator &op, int32_t limit)
{
    int32_t step = steady_step(op);
    uint32_t end;
    switch (op.env_phase) {
    case kOff:
        return uint32_t(op.envelope) <= uint32_t(kSilent) ? limit : 0;
    case kDecay1:
        end = uint32_t(op.d1l_level);
        break;
    case kDecay2:
    case kRelease:
        end = 0x3FF0000u;
        break;
    default:
        return 0;
    }
    if (step < 0 || end > 0x3FF0000u || uint32_t(op.envelope) > end)
        return 0;
    if (step == 0)
        return limit;
    return int32_t(std::min<uint32_t>((end - uint32_t(op.envelope)) / uint32_t(step), uint32_t(limit)));
}

// The envelope step of an operator on its straight line; 0 when off.
int32_t Ym2151::steady_step(const Operator &op)
{
    switch (op.env_phase) {
    case kDecay1:
        return op.d1r_step;
    case kDecay2:
        return op.d2r_step;
    case kRelease:
        return op.rr_step;
    default:
        return 0;
    }
}

// full_run over samples where no envelope changes phase. The levels stay
// at or below 1024 + 1016 (silence plus the largest total level), and the
// amplitude table is 0 from index 1024 on in either half, so a silent
// operator reads 0 there without a test; only M1 with feedback keeps the
// test, as a silent M1 keeps its feedback memory. The routing is fixed per
// instance and the operators' state is held in scalars, so the loop keeps
// it in registers; without moving envelopes the levels are fixed too.
template <int kConnection, bool kFeedback, bool kMoving>
void Ym2151::steady_run(Operator *ops, int32_t *out, int32_t count)
{
    constexpr Routing r = kRouting[kConnection];
    const int32_t *amplitude = level_table_;
    const uint16_t *sine = sine_;
    uint32_t phase[4], step[4];
    int32_t env[4], env_step[4], total_level[4], level[4];
    for (int k = 0; k < 4; ++k) {
        phase[k] = ops[k].phase;
        step[k] = ops[k].phase_step;
        env[k] = ops[k].envelope;
        env_step[k] = steady_step(ops[k]);
        total_level[k] = ops[k].total_level;
        level[k] = total_level[k] + (env[k] >> 16);
    }
    int32_t fb_memory = ops[0].fb_memory;
    const uint8_t fb_shift = ops[0].fb_shift;
    for (int32_t i = 0; i < count; ++i) {
        for (int k = 0; k < 4; ++k) {
            phase[k] += step[k];
            if (kMoving) {
                env[k] += env_step[k];
                level[k] = total_level[k] + (env[k] >> 16);
            }
        }
        int32_t a = 0;
        if (!kFeedback) {
            a = amplitude[sine[phase[0] >> 16 & 0x7FF] + level[0]];
        } else if (level[0] <= 1023) {
            uint32_t p = phase[0] + uint32_t(fb_memory >> fb_shift);
            int32_t fed = amplitude[sine[p >> 16 & 0x7FF] + level[0]];
            a = (fb_memory + fed) / 2;
            fb_memory = fed;
        }
        uint32_t c1_in = uint32_t(a & r.m1[0]), m2_in = uint32_t(a & r.m1[1]), c2_in = uint32_t(a & r.m1[2]);
        int64_t sum = a & r.m1[3];

        a = amplitude[sine[(phase[1] + c1_in) >> 16 & 0x7FF] + level[1]];
        m2_in += uint32_t(a & r.c1[1]);
        c2_in += uint32_t(a & r.c1[2]);
        sum += a & r.c1[3];

        a = amplitude[sine[(phase[2] + m2_in) >> 16 & 0x7FF] + level[2]];
        c2_in += uint32_t(a & r.m2[2]);
        sum += a & r.m2[3];

        sum += amplitude[sine[(phase[3] + c2_in) >> 16 & 0x7FF] + level[3]];
        out[i] = int32_t(sum >> 16);
    }
    for (int k = 0; k < 4; ++k) {
        ops[k].phase = phase[k];
        ops[k].envelope = env[k];
    }
    ops[0].fb_memory = fb_memory;
}

template <int kConnection>
constexpr Ym2151::ConnectionRuns Ym2151::connection_runs()
{
    ConnectionRuns runs{};
    runs[0] = {&Ym2151::steady_run<kConnection, false, false>, &Ym2151::steady_run<kConnection, false, true>};
    runs[1] = {&Ym2151::steady_run<kConnection, true, false>, &Ym2151::steady_run<kConnection, true, true>};
    return runs;
}

template <int... kConnections>
constexpr Ym2151::SteadyRuns Ym2151::steady_runs(std::integer_sequence<int, kConnections...>)
{
    return {connection_runs<kConnections>()...};
}

const Ym2151::SteadyRuns Ym2151::kSteadyRuns = steady_runs(std::make_integer_sequence<int, 8>{});

// `count` samples of channel c: steady runs, and the envelope generator in
// full around its phase changes. Channels share nothing, so each is
// rendered on its own over the whole run.
void Ym2151::render_channel(int c, int32_t *out, int32_t count)
{
    constexpr int32_t kFullSamples = 16;  // rendered in full before looking for a steady run again
    Operator ops[4] = {state_.op[c], state_.op[c + 16], state_.op[c + 8], state_.op[c + 24]};
    const uint8_t connection = state_.connection[c];
    const bool feedback = ops[0].fb_shift != 0;
    for (int32_t done = 0; done < count;) {
        int32_t n = count - done;
        for (const Operator &op : ops)
            n = steady_samples(op, n);
        if (n > 0) {
            bool moving = steady_step(ops[0]) | steady_step(ops[1]) | steady_step(ops[2]) | steady_step(ops[3]);
            (this->*kSteadyRuns[connection][feedback][moving])(ops, out + done, n);
        } else {
            n = std::min(kFullSamples, count - done);
            full_run(ops, connection, out + done, n);
        }
        done += n;
    }
    state_.op[c] = ops[0];
    state_.op[c + 16] = ops[1];
    state_.op[c + 8] = ops[2];
    state_.op[c + 24] = ops[3];
}

void Ym2151::render(int16_t *left, int16_t *right, int32_t count, uint32_t channel_mask)
{
    constexpr int32_t kRun = 256;
    const int32_t *mask = state_.pan_mask;  // pan writes come between calls
    const Operator *op = state_.op;
    for (int32_t done = 0; done < count; done += kRun) {
        int32_t n = std::min(kRun, count - done);
        int32_t l[kRun] = {}, r[kRun] = {}, out[kRun];
        for (int c = 0; c < kChannels; ++c) {
            // A channel whose four operators are off stays silent for the
            // whole call, and their phases are not heard again: a key on
            // starts them from 0.
            if (!(channel_mask >> c & 1) ||
                (op[c].env_phase | op[c + 8].env_phase | op[c + 16].env_phase | op[c + 24].env_phase) == kOff)
                continue;
            render_channel(c, out, n);
            for (int32_t i = 0; i < n; ++i) {
                l[i] += out[i] & mask[2 * c];
                r[i] += out[i] & mask[2 * c + 1];
            }
        }
        for (int32_t i = 0; i < n; ++i) {
            left[done + i] = int16_t(std::clamp(l[i], -32768, 32767));
            right[done + i] = int16_t(std::clamp(r[i], -32768, 32767));
        }
    }
}

}  // namespace zb::fm
