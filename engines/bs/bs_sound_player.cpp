/*
 * Turns the voice settings made between ticks into one tick of unsigned 8-bit output. Play points
 * a channel at its instrument's bytes; the setters and Update then change that channel while it
 * sounds. Mix pulls one byte per channel for each frame, and that pull also moves the channel on.
 * The bytes and windows are read in place, so their owners must keep them alive while a voice
 * plays.
 */
#include "bs_sound_player.h"

#include <algorithm>

namespace zb::bs {

void LChannel::SetPlayBuffer(const uint8_t *bytes, uint32_t size, uint32_t loop_start, uint32_t loop_length)
{
    data = bytes;
    length = size;
    repeat_start = loop_start;
    repeat_length = loop_length;
    position = 0;
    fraction = 0.0;
    // The previous note's window goes too, so a synth voice needs its Update after Play, not
    // before.
    window_data = nullptr;
    window_start = 0;
    window_length = 0;
}

// Leaves the position alone, so a wave can change in mid-note without restarting.
void LChannel::Update(const uint8_t *window, uint32_t start, uint32_t size)
{
    window_data = window;
    window_start = start;
    window_length = size;
}

void LChannel::SetFrequency(int32_t frequency)
{
    silent = frequency <= 0;
    if (!silent)
        samples_per_byte = static_cast<double>(LSoundPlayer::kRate) / frequency;
}

void LChannel::GetNextBytes(uint8_t &first, uint8_t &second)
{
    first = 128;
    second = 128;
    // A silent voice returns before Advance and stays active, so a later valid frequency resumes
    // it at the same byte.
    if (!active || silent)
        return;
    if (!data || position >= length) {  // an empty sample
        active = false;
        return;
    }
    uint32_t in_window = position - window_start;
    uint8_t s = window_length && position >= window_start && in_window < window_length ? window_data[in_window]
                                                                                       : data[position];
    // Scales around the midpoint 128: byte 255 at volume 32 gives (127 * 32 >> 6) + 128 = 191.
    auto v = static_cast<uint8_t>((((s - 128) * volume) >> 6) + 128);
    (side ? first : second) = v;
    Advance();
}

// A loop ends where its sample ends even when the record says later, and a
// loop that starts past the end plays the sample once.
void LChannel::Advance()
{
    // Keeping the remainder holds the average pitch: at 17640 Hz a byte lasts 2.5 output samples,
    // so bytes are held for 3 and 2 in turn.
    fraction += 1.0;
    if (fraction < samples_per_byte)
        return;
    fraction -= samples_per_byte;
    ++position;
    bool loops = repeat_length > 2 && repeat_start < length;
    // The 64-bit sum cannot wrap. Start 100 and repeat length 50 in a 120-byte sample end at 120,
    // then resume at 100.
    uint32_t end =
        loops ? static_cast<uint32_t>(std::min<uint64_t>(uint64_t{repeat_start} + repeat_length, length)) : length;
    if (position < end)
        return;
    if (loops)
        position = repeat_start;
    else
        active = false;
}

bool LSoundPlayer::Play(int voice, int instrument, int32_t frequency, int volume)
{
    LChannel *c = find(voice);
    const Instrument *what = module_.GetInstrument(instrument);
    // Failing here leaves the voice's current sound untouched.
    if (!c || !what)
        return false;
    SampleView bytes = what->synth ? module_.GetSynthInstrument(instrument) : module_.GetSampledInstrument(instrument);
    c->SetPlayBuffer(bytes.data, bytes.length, bytes.repeat_start, bytes.repeat_length);
    SetVolume(voice, volume);
    c->SetFrequency(frequency);
    c->active = true;
    return true;
}

bool LSoundPlayer::Stop(int voice)
{
    LChannel *c = find(voice);
    if (c)
        c->active = false;
    return c != nullptr;
}

bool LSoundPlayer::SetFrequency(int voice, int32_t frequency)
{
    LChannel *c = find(voice);
    if (c)
        c->SetFrequency(frequency);
    return c != nullptr;
}

bool LSoundPlayer::SetVolume(int voice, int volume)
{
    LChannel *c = find(voice);
    if (c)
        c->volume = static_cast<uint8_t>(std::clamp(volume, 0, kMaxVolume));
    return c != nullptr;
}

bool LSoundPlayer::SetPan(int voice, int pan)
{
    LChannel *c = find(voice);
    if (c)
        c->side = pan >= 0 && stereo_ ? 0 : 1;
    return c != nullptr;
}

bool LSoundPlayer::Update(int voice, const uint8_t *data, uint32_t start, uint32_t length)
{
    LChannel *c = find(voice);
    if (c)
        c->Update(data, start, length);
    return c != nullptr;
}

// Each side carries two voices, but the sum is divided by all four: one
// voice at full volume reaches half the output range.
std::span<const uint8_t> LSoundPlayer::Mix()
{
    uint8_t *out = mix_buffer_.data();
    for (uint32_t frame = 0; frame < kFramesPerTick; ++frame) {
        int left = 0;
        int right = 0;
        for (LChannel &c : channels_) {
            uint8_t first, second;
            c.GetNextBytes(first, second);
            left += first - 128;
            right += second - 128;
        }
        *out++ = static_cast<uint8_t>(left / kVoices + 128);
        if (stereo_)
            *out++ = static_cast<uint8_t>(right / kVoices + 128);
    }
    // A view of the member buffer, 1764 bytes in stereo or 882 in mono, which the next Mix
    // overwrites.
    return {mix_buffer_.data(), static_cast<size_t>(out - mix_buffer_.data())};
}

}  // namespace zb::bs
