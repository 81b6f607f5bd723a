// The synthesis effects of a synth voice, once per tick: ADSR (volume
// envelope), LFO (pitch), EG (inverting the start of the wave), FX (wave
// transformations) and MOD (the wave's last byte from a table), each on its
// own counter. Every table read goes through Module::SynthByte, which stays
// inside the image whatever position the tables' lengths reach.
#include "bs_player.h"

namespace zb::bs {
namespace {

enum FxControl : uint8_t { kSmooth = 1, kToInverted = 2, kToWave = 3, kToNextTable = 4, kToWaveToo = 5 };

// Counts a process's counter down; true on the tick its step is due, with
// the counter reloaded.
bool due(uint8_t &count, uint8_t reload)
{
    if (--count != 0)
        return false;
    count = reload;
    return true;
}

// Moves a table position on, back to 0 at the table's length, where a
// once-only process (control 1) stops.
void advance(uint16_t &pos, uint16_t length, uint8_t &control)
{
    if (++pos != length)
        return;
    pos = 0;
    if (control == 1)
        control = 0;
}

}  // namespace

void Player::CopyWave(int v, const Instrument &instrument)
{
    for (int i = 0; i < kWaveBytes; ++i)
        synth_wave_[v][i] = module_.SynthByte(instrument.wave_table, i);
}

// Each b[i] for i = 1 to 30 becomes the mean of its neighbours, the new
// b[i - 1] counting; the ends stay.
void Player::BpAveraging(int v)
{
    std::array<uint8_t, kWaveBytes> &b = synth_wave_[v];
    for (int i = 1; i < kWaveBytes - 1; ++i)
        b[i] = static_cast<uint8_t>((b[i - 1] + b[i + 1]) / 2);
}

// Moves every byte `speed` towards entry i of `table` (or its ones'
// complement), modulo 256; a byte at its target moves down.
void Player::BpTransform(int v, uint32_t table, uint8_t speed, bool inverted)
{
    std::array<uint8_t, kWaveBytes> &b = synth_wave_[v];
    for (int i = 0; i < kWaveBytes; ++i) {
        uint8_t target = module_.SynthByte(table, i);
        if (inverted)
            target = static_cast<uint8_t>(~target);
        b[i] = static_cast<uint8_t>(b[i] < target ? b[i] + speed : b[i] - speed);
    }
}

void Player::BpSynthFx(int v)
{
    const Instrument &synth = *SynthInstrument(v);
    BpVoice &voice = voices_[v];
    bool wave_changed = false;

    if (voice.adsr_control && due(voice.adsr_count, synth.adsr.speed)) {
        uint8_t level = module_.SynthByte(synth.adsr.table, voice.adsr_pos);
        mixer_.SetVolume(v, voice.volume * level / 256);
        advance(voice.adsr_pos, synth.adsr.length, voice.adsr_control);
    }

    if (voice.lfo_control && due(voice.lfo_count, synth.lfo.speed)) {
        int depth = synth.lfo_depth ? synth.lfo_depth : 1;
        int offset = (module_.SynthByte(synth.lfo.table, voice.lfo_pos) - 128) / depth;
        mixer_.SetFrequency(v, Frequency(voice.period + offset));
        advance(voice.lfo_pos, synth.lfo.length, voice.lfo_control);
    }

    if (voice.eg_control && due(voice.eg_count, synth.eg.speed)) {
        int inverted = module_.SynthByte(synth.eg.table, voice.eg_pos) / 8;
        CopyWave(v, synth);
        for (int i = 0; i < inverted; ++i)
            synth_wave_[v][i] = static_cast<uint8_t>(~synth_wave_[v][i]);
        advance(voice.eg_pos, synth.eg.length, voice.eg_control);
        wave_changed = true;
    }

    // After the delay the transformation runs every tick; smoothing waits
    // the FX speed between runs.
    if (voice.fx_control && due(voice.fx_count, 1)) {
        wave_changed = true;
        switch (voice.fx_control) {
        case kSmooth:
            BpAveraging(v);
            voice.fx_count = synth.fx_speed;
            break;
        case kToInverted:
            BpTransform(v, synth.wave_table, synth.fx_speed, true);
            break;
        case kToWave:
        case kToWaveToo:
            BpTransform(v, synth.wave_table, synth.fx_speed, false);
            break;
        case kToNextTable:
            BpTransform(v, (synth.wave_table + 1) & 0xFF, synth.fx_speed, false);
            break;
        default:
            wave_changed = false;
            break;
        }
    }

    if (voice.mod_control && due(voice.mod_count, synth.mod.speed)) {
        synth_wave_[v][kWaveBytes - 1] = module_.SynthByte(synth.mod.table, voice.mod_pos);
        advance(voice.mod_pos, synth.mod.length, voice.mod_control);
        wave_changed = true;
    }

    if (wave_changed)
        mixer_.Update(v, synth_wave_[v].data(), 0, kWaveBytes);
}

}  // namespace zb::bs
