#include "ym2149/ym_chip.h"

#include <psg/envelope_shapes.h>

#include <algorithm>

namespace zb::ym2149 {

namespace {

// The chip's levels divided by 3, so that three voices at full volume
// (3 x 10922) still fit in 16 bits.
constexpr std::array<uint32_t, 16> kVolumeTable = [] {
    std::array<uint32_t, 16> table{};
    for (size_t volume = 0; volume < table.size(); ++volume)
        table[volume] = YmChip::kLevels[volume] / 3u;
    return table;
}();

// The SID and sync-buzzer timers count down through bit 31: a step of
// frequency x (-2^31 / output rate), -48695 at 44100 Hz, crosses it
// `frequency` times a second.
uint32_t timerStep(uint32_t frequency)
{
    constexpr int64_t kPerHz = INT32_MIN / static_cast<int64_t>(YmChip::kOutputRate);
    return static_cast<uint32_t>(static_cast<int64_t>(frequency) * kPerHz);
}

}  // namespace

void YmChip::Tone::setPeriod(uint32_t period, uint32_t clock)
{
    if (period <= 5) {  // held high: the voice plays its volume, which digidrums play through
        step = 0;
        pos = 0x80000000;
        return;
    }
    step = static_cast<uint32_t>((int64_t{clock} << 28) / (int64_t{period} * kOutputRate));
}

void YmChip::Noise::setPeriod(uint32_t period, uint32_t clock)
{
    // The render clocks the generator at most once a sample: a faster
    // period (0 to 2 at the usual clocks) steps it on every sample.
    uint64_t wanted = (uint64_t{clock} << 12) / (uint64_t{std::max(period, 1u)} * kOutputRate);
    step = static_cast<uint32_t>(std::min<uint64_t>(wanted, kStepPerSample));
}

void YmChip::Noise::clock()
{
    if (lfsr.clock() == 0)
        out ^= 0xFFFF;
}

void YmChip::Envelope::setPeriod(uint32_t period, uint32_t clock)
{
    // Computed in 64 bits: period x output rate passes 2^31 above period 48695.
    step = period <= 2 ? 0 : static_cast<uint32_t>((int64_t{clock} << 23) / (int64_t{period} * kOutputRate));
}

void YmChip::Envelope::restart()
{
    pos = 0;
    phase = 0;
}

namespace {

// 16 steps a ramp, by phase: phase 0 is ramps 0 and 1, phase 1 ramps 2
// and 3.
constexpr auto kEnvelopeTable = [] {
    constexpr auto levels = psg::envelope_levels<16>();
    std::array<std::array<std::array<uint8_t, 32>, 2>, 16> table{};
    for (size_t shape = 0; shape < table.size(); ++shape)
        for (size_t step = 0; step < levels[shape].size(); ++step)
            table[shape][step / 32][step % 32] = levels[shape][step];
    return table;
}();

}  // namespace

uint32_t YmChip::Envelope::level() const { return kEnvelopeTable[shape][phase][pos >> 27]; }

void YmChip::Envelope::advance()
{
    pos += step;
    if (phase == 0 && pos < step)  // wrapped: phase 0 is over
        phase = 1;
}

int32_t YmChip::DcRemover::filter(int32_t sample)
{
    sum += sample - history[index];
    history[index] = sample;
    index = (index + 1) % kLength;
    return sample - sum / static_cast<int32_t>(kLength);
}

YmChip::YmChip() { clear(); }

void YmChip::clear()
{
    storeRegister(7, 0x3F);
    for (int r = 8; r <= 10; ++r)
        storeRegister(r, 0);
    state_.envelope.restart();
    state_.envelope.shape = 0;
    state_.noise.out = 0xFFFF;
    state_.noise.lfsr = {Noise::kStart};
    state_.drum = {};
    drum_data_ = {};
    state_.sid = {};
    state_.sync_step = 0;
    state_.sync_phase = 0;
    state_.dc = {};
}

void YmChip::reset()
{
    uint32_t clock = state_.clock;
    *this = YmChip();
    state_.clock = clock;
}

void YmChip::storeRegister(int r, uint32_t value)
{
    uint32_t v = value & 0xFF;
    State &s = state_;
    switch (r) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5: {
        s.registers[r] = static_cast<uint8_t>(r & 1 ? v & 15 : v);
        int voice = r / 2;
        s.tone[voice].setPeriod(s.registers[voice * 2] + s.registers[voice * 2 + 1] * 256u, s.clock);
        break;
    }
    case 6:
        s.registers[6] = static_cast<uint8_t>(v & 31);
        s.noise.setPeriod(v & 31, s.clock);
        break;
    case 7:
        s.registers[7] = static_cast<uint8_t>(v);
        for (int voice = 0; voice < kVoices; ++voice) {
            s.tone_off[voice] = v >> voice & 1 ? 0xFFFF : 0;
            s.noise_off[voice] = v >> (voice + 3) & 1 ? 0xFFFF : 0;
        }
        break;
    case 8:
    case 9:
    case 10:
        s.registers[r] = static_cast<uint8_t>(v & 31);
        s.volume[r - 8] = kVolumeTable[v & 15];
        s.uses_envelope[r - 8] = (v & 0x10) != 0;
        break;
    case 11:
    case 12:
        s.registers[r] = static_cast<uint8_t>(v);
        s.envelope.setPeriod(s.registers[11] + s.registers[12] * 256u, s.clock);
        break;
    case 13:
        s.registers[13] = static_cast<uint8_t>(v & 15);
        s.envelope.shape = v & 15;
        s.envelope.restart();
        break;
    default:
        break;
    }
}

int32_t YmChip::readRegister(int r) const { return r >= 0 && r < kRegisterCount ? state_.registers[r] : -1; }

void YmChip::startDigidrum(int voice, const uint8_t *data, uint32_t size, uint32_t frequency)
{
    if (size == 0 || !data)  // nothing to play; reading its first byte would overrun
        return;
    Digidrum &drum = state_.drum[voice];
    drum.on = true;
    drum.size = size;
    drum.pos = 0;
    // In 64 bits: frequency x 32768 overflows 32 bits above 65535 Hz.
    drum.step = static_cast<uint32_t>(uint64_t{frequency} * 32768 / kOutputRate);
    drum_data_[voice] = data;
}

void YmChip::startSidEffect(int voice, uint32_t frequency, uint32_t level)
{
    Sid &sid = state_.sid[voice];
    sid.on = true;
    sid.volume = level & 15;
    sid.step = timerStep(frequency);
}

void YmChip::stopSidEffect(int voice) { state_.sid[voice].on = false; }

void YmChip::startSyncBuzzer(uint32_t frequency, uint32_t shape)
{
    state_.envelope.shape = shape & 15;
    state_.sync_phase = 0;
    state_.sync_step = timerStep(frequency);
}

void YmChip::stopSyncBuzzer()
{
    state_.sync_step = 0;
    state_.sync_phase = 0;
}

// A drum byte sets the voice's volume directly, with its tone and noise off.
void YmChip::playDigidrum(int voice)
{
    State &s = state_;
    Digidrum &drum = s.drum[voice];
    s.tone_off[voice] = 0xFFFF;
    s.noise_off[voice] = 0xFFFF;
    s.volume[voice] = drum_data_[voice][drum.pos >> 15] * 255u / 6;
    s.uses_envelope[voice] = false;
    drum.pos += drum.step;
    if (drum.pos >> 15 >= drum.size)
        drum.on = false;
}

void YmChip::render(int16_t *out, size_t n)
{
    State &s = state_;
    for (size_t i = 0; i < n; ++i) {
        if (s.noise.pos >= 0x10000) {
            s.noise.pos &= 0xFFFF;
            s.noise.clock();
        }
        uint32_t envelope_volume = kVolumeTable[s.envelope.level()];

        for (int voice = 0; voice < kVoices; ++voice) {
            if (s.sid[voice].on)
                storeRegister(8 + voice, s.sid[voice].pos & 0x80000000 ? s.sid[voice].volume : 0);
            else if (s.drum[voice].on)
                playDigidrum(voice);
        }

        int32_t sum = 0;
        for (int voice = 0; voice < kVoices; ++voice) {
            uint32_t tone = static_cast<uint32_t>(static_cast<int32_t>(s.tone[voice].pos) >> 31) | s.tone_off[voice];
            uint32_t volume = s.uses_envelope[voice] ? envelope_volume : s.volume[voice];
            sum += static_cast<int32_t>(tone & (s.noise.out | s.noise_off[voice]) & volume);
        }

        for (Tone &tone : s.tone)
            tone.pos += tone.step;
        s.noise.pos += s.noise.step;
        s.envelope.advance();

        s.sync_phase += s.sync_step;
        if (s.sync_phase & 0x80000000) {  // the sync-buzzer's timer fired
            s.envelope.restart();
            s.sync_phase &= 0x7FFFFFFF;
        }

        // The three-tap low-pass over the DC remover's output, across calls.
        int32_t x = static_cast<int16_t>(s.dc.filter(sum));
        out[i] = static_cast<int16_t>((s.lowpass_history[0] + 2 * s.lowpass_history[1] + x) >> 2);
        s.lowpass_history = {s.lowpass_history[1], x};

        for (Sid &sid : s.sid)
            sid.pos += sid.step;
    }
}

}  // namespace zb::ym2149
