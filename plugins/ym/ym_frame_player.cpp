// Playing register frames through the chip: one frame per player period,
// and the timer effects of YM5 and YM6 frames (digidrums, SID, sync-buzzer).
#include <algorithm>
#include <cstring>
#include <iterator>

#include "ym_builtin_drums.h"
#include "ym_song.h"

namespace zb::ym {
namespace {

// The effect timer's clock and its prescalers, indexed by the top 3 bits of a
// register byte.
constexpr uint32_t kTimerClock = 2457600;
constexpr uint32_t kPrescalers[8] = {0, 4, 10, 16, 50, 64, 100, 200};

// The timer's rate in Hz, 0 when the timer is stopped (no effect starts).
uint32_t timer_frequency(uint8_t prescaler_byte, uint8_t count)
{
    uint32_t divisor = kPrescalers[prescaler_byte >> 5] * count;
    return divisor ? kTimerClock / divisor : 0;
}

}  // namespace

// A frame takes effect before the samples that complete its period.
size_t YmSong::register_render(int16_t *out, size_t n)
{
    const uint32_t period = output_rate / player_rate;
    size_t done = 0;
    while (done < n) {
        size_t chunk = std::min<size_t>(period - period_pos, n - done);
        period_pos += static_cast<uint32_t>(chunk);
        if (period_pos >= period) {
            play_frame();
            period_pos -= period;
            if (over)
                break;
        }
        chip.render(out + done, chunk);
        done += chunk;
    }
    memset(out + done, 0, (n - done) * sizeof *out);
    return done;
}

// Each frame takes effect at the start of its period, as in a decode whose
// calls end on periods.
void YmSong::move_to_frame(int32_t frame)
{
    chip.reset();
    current_frame = 0;
    period_pos = 0;
    const uint32_t period = output_rate / player_rate;
    int16_t unheard[1024];
    while (current_frame < frame) {
        play_frame();
        for (uint32_t left = period; left > 0;) {
            uint32_t n = std::min<uint32_t>(left, std::size(unheard));
            chip.render(unheard, n);
            left -= n;
        }
    }
}

void YmSong::play_frame()
{
    if (current_frame < 0)
        current_frame = 0;
    if (current_frame >= frame_count) {
        if (loop && frame_count > 0) {
            current_frame = loop_frame;
        } else {
            over = true;
            chip.clear();
            return;
        }
    }
    const uint8_t *f = frames + size_t(current_frame) * frame_bytes;
    for (int r = 0; r <= 10; ++r)
        chip.storeRegister(r, f[r]);
    for (int voice = 0; voice < 3; ++voice)
        chip.stopSidEffect(voice);
    chip.stopSyncBuzzer();

    if (song_kind == kKindYm2) {
        // YM2 tunes drive the envelope at a fixed shape and period.
        if (f[13] != 0xFF) {
            chip.storeRegister(11, f[11]);
            chip.storeRegister(12, 0);
            chip.storeRegister(13, 10);
        }
        if (f[10] & 0x80) {
            chip.storeRegister(7, chip.readRegister(7) | 0x24);  // tone and noise of voice C off
            size_t number = f[10] & 0x7F;
            if (f[12] != 0 && number < kBuiltinDrumCount) {
                std::span<const uint8_t> drum = builtin_drum(number);
                chip.startDigidrum(2, drum.data(), static_cast<uint32_t>(drum.size()), kTimerClock / f[12]);
            }
        }
    } else {
        chip.storeRegister(11, f[11]);
        chip.storeRegister(12, f[12]);
        if (f[13] != 0xFF)  // 0xFF leaves the envelope running undisturbed
            chip.storeRegister(13, f[13]);
        if (song_kind == kKindYm5) {
            if (int v = (f[1] >> 4) & 3) {
                int voice = v - 1;
                if (uint32_t frequency = timer_frequency(f[6], f[14]))
                    chip.startSidEffect(voice, frequency, f[8 + voice] & 15);
            }
            if (int v = (f[3] >> 4) & 3) {
                int voice = v - 1;
                uint32_t d = f[8 + voice] & 31;
                if (d < drum_count)
                    start_drum(voice, drums[d], timer_frequency(f[8], f[15]));
            }
        } else if (song_kind == kKindYm6) {
            apply_effects(f, 1, 6, 14);
            apply_effects(f, 3, 8, 15);
        }
    }
    current_frame += 1;
}

void YmSong::apply_effects(const uint8_t *f, int code_index, int prescaler_index, int count_index)
{
    uint8_t code = f[code_index];
    if ((code & 0x30) == 0)
        return;
    int voice = ((code & 0x30) >> 4) - 1;
    uint32_t frequency = timer_frequency(f[prescaler_index], f[count_index]);
    if (frequency == 0)
        return;
    int level = f[8 + voice] & 15;
    switch (code & 0xC0) {
    case 0x00:
        chip.startSidEffect(voice, frequency, level);
        break;
    case 0x40: {
        uint32_t d = f[8 + voice] & 31;
        if (d < drum_count)
            start_drum(voice, drums[d], frequency);
        break;
    }
    case 0x80:  // the sinus SID: no such effect is made, the code is ignored
        break;
    default:
        chip.startSyncBuzzer(frequency, level);
        break;
    }
}

// A stopped timer starts no drum (the chip itself refuses an empty one).
void YmSong::start_drum(int voice, const YmDigidrum &drum, uint32_t frequency)
{
    if (frequency > 0)
        chip.startDigidrum(voice, drum.data, drum.size, frequency);
}

}  // namespace zb::ym
