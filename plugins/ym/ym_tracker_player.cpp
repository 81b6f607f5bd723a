// YMT1 and YMT2 tunes: up to eight sample voices, each frame giving every
// voice a line of sample number, volume, loop flag and frequency. A tracker
// frame always lasts 882 samples; positions are 16.16 fixed point in 64 bits.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "ym_song.h"

namespace zb::ym {
namespace {

// Mixes sampled voices into 16-bit mono. After tracker_init has built the volume table and cleared
// the playback state, tracker_render calls tracker_mix, which fetches a frame through
// tracker_play_frame whenever samples_left reaches 0 and adds each running voice to the output.
// The result then passes through the DC remover. Voices, samples_left and the remover's window
// persist between calls, so a frame may straddle two buffers.
constexpr uint32_t kTrackerFrameSamples = 882;
constexpr uint8_t kKeepSample = 0xFF;

}  // namespace

// Keeps sum equal to the total of history, so each mean costs one subtraction and one addition. A
// steady input of -16000 gives -16000 - (-16000) = 0 from the first sample.
void YmTrackerDcRemover::filter(int16_t *samples, size_t n)
{
    if (n > 0 && !primed) {
        std::fill(std::begin(history), std::end(history), samples[0]);
        sum = samples[0] * int32_t{kLength};
        primed = true;
    }
    for (size_t i = 0; i < n; ++i) {
        int32_t sample = samples[i];
        sum += sample - history[index];
        history[index] = sample;
        index = (index + 1) % kLength;
        // A jump from one extreme to the other can leave the 16-bit range once the mean is
        // subtracted, hence the clamp.
        samples[i] = static_cast<int16_t>(std::clamp(sample - sum / int32_t{kLength}, -32768, 32767));
    }
}

// voice_count must already be set and nonzero, as it divides the scale. With two voices the scale
// is 128, and volume 63 with byte 255 gives 16002 each.
bool YmSong::tracker_init()
{
    for (YmTrackerVoice &voice : tracker.voices)
        voice.running = false;
    tracker.samples_left = 0;
    tracker.dc = {};
    // A full-scale sample on every voice at once just fits 16 bits:
    // volume 63, value 255 and one voice give (63 x 127 x 256) / 64 = 32004.
    const int32_t scale = (100 * 256) / (int32_t(tracker.voice_count) * 100);
    for (int32_t v = 0; v < 64; ++v)
        for (int32_t s = 0; s < 256; ++s)
            tracker.volume_table[v][s] = static_cast<int16_t>((v * (s - 128) * scale) / 64);
    return deInterleave();
}

void YmSong::tracker_play_frame()
{
    const uint8_t *lines = frames + size_t(current_frame) * frame_bytes;
    for (uint32_t i = 0; i < tracker.voice_count; ++i) {
        const uint8_t *line = lines + i * 4;
        YmTrackerVoice &voice = tracker.voices[i];
        uint32_t frequency = uint32_t{line[2]} << 8 | line[3];
        // Frequency 0 stops the voice; a later line with kKeepSample does not restart it, since
        // only a new sample number sets running.
        if (frequency == 0) {
            voice.running = false;
            continue;
        }
        voice.frequency = frequency;
        voice.volume = line[1] & 63;
        voice.looping = line[1] & 0x40;
        // The new pitch, volume and loop flag apply while the position runs on.
        if (line[0] == kKeepSample)
            continue;
        // A sample past the table or without bytes leaves the voice silent.
        if (line[0] >= drum_count || drums[line[0]].size == 0) {
            voice.running = false;
            continue;
        }
        const YmDigidrum &sample = drums[line[0]];
        voice.data = sample.data;
        voice.size = sample.size;
        voice.loop_length = sample.loop_length;
        voice.pos = 0;
        voice.running = true;
    }
}

size_t YmSong::tracker_render(int16_t *out, size_t n)
{
    size_t done = tracker_mix(out, n);
    tracker.dc.filter(out, done);  // the silence past the end stays 0
    return done;
}

size_t YmSong::tracker_mix(int16_t *out, size_t n)
{
    memset(out, 0, n * sizeof *out);
    size_t done = 0;
    while (!over && done < n) {
        if (tracker.samples_left == 0) {
            if (current_frame < 0 || current_frame >= frame_count)
                current_frame = 0;
            if (frame_count == 0) {
                over = true;
                break;
            }
            tracker_play_frame();
            current_frame += 1;
            if (current_frame >= frame_count) {
                current_frame = 0;
                if (!loop) {
                    over = true;
                    break;
                }
            }
            tracker.samples_left = kTrackerFrameSamples;
        }
        // Stops at the frame's end or the buffer's, whichever is nearer: 32768 samples from a
        // fresh start take 37 frames and 134 samples, leaving 748 for the next call.
        size_t chunk = std::min<size_t>(n - done, tracker.samples_left);
        tracker.samples_left -= static_cast<uint32_t>(chunk);
        for (YmTrackerVoice &voice : tracker.voices) {
            if (!voice.running)
                continue;
            // At 22050 Hz, shift 0 and 44100 Hz output the step is 32768, half a source byte per
            // output sample.
            auto step = static_cast<uint64_t>(double(voice.frequency) * 65536.0 * double(1u << tracker.freq_shift) /
                                              double(output_rate));
            const int16_t *volume = tracker.volume_table[voice.volume];
            const uint64_t end = uint64_t{voice.size} << 16;
            // loop_length must not exceed size, or this unsigned subtraction wraps.
            const uint64_t loop_start = uint64_t{voice.size - voice.loop_length} << 16;
            const uint64_t loop_span = uint64_t{voice.loop_length} << 16;
            for (size_t i = done; i < done + chunk; ++i) {
                out[i] = static_cast<int16_t>(uint16_t(out[i]) + uint16_t(volume[voice.data[voice.pos >> 16]]));
                voice.pos += step;
                if (voice.pos >= end) {
                    if (!voice.looping || loop_span == 0) {
                        voice.running = false;
                        break;
                    }
                    // The modulo keeps the overshoot even when a step exceeds the loop: with size
                    // 100 and loop length 10, position 103 becomes 90 + 13 % 10 = 93.
                    voice.pos = loop_start + (voice.pos - loop_start) % loop_span;
                }
            }
        }
        done += chunk;
    }
    return done;
}

}  // namespace zb::ym
