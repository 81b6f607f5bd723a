// The output stage: voice steps, the mixer against a sample-by-sample
// reference, saturation, and how a 1/50-s slot is shared between ticks.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "hvl_replayer.h"
#include "hvl_tables.h"
#include "hvl_test_support.h"

namespace {

namespace fx = zb::fixtures::hvl;
using zb::hvl::HvlTune;
using zb::hvl::HvlVoice;
using zb::hvl::test::parse;

// The step is a 16.16 fixed-point count of buffer bytes per output frame and falls as the period
// rises. Period 113 gives 46645 / 65536, about 0.71 bytes a frame; period times step stays near
// 5.27 million, as in 113 * 46645 = 5270885.
TEST(HvlMixer, StepAt44100HzFollowsThePeriod)
{
    const struct {
        int period;
        uint32_t delta;
    } cases[] = {{113, 46645}, {254, 20751}, {428, 12315}, {3424, 1539}};
    for (const auto &c : cases) {
        HvlVoice voice{};
        voice.track_on = 1;
        // A non-zero value asks the output step to take over audio_period. It must come back as 0,
        // so that one request is served once.
        voice.plant_period = 1;
        voice.audio_period = static_cast<int16_t>(c.period);
        zb::hvl::HvlVoiceOutput(voice, 44100);
        EXPECT_EQ(voice.delta, c.delta) << "period " << c.period;
        EXPECT_EQ(voice.voice_period, c.period);
        EXPECT_EQ(voice.plant_period, 0);
    }
}

// A bare tune of `channels` voices whose buffers hold `fill(i)` at byte i.
zb::hvl::test::TunePtr bare_tune(int channels)
{
    fx::Tune source = fx::held_note_tune(1, 0, fx::sawtooth_instrument(), channels);
    auto tune = parse(source);
    return tune;
}

// Compares the mixer bit for bit with a plain loop, so every shift and its place in the order
// counts. Unequal steps make the voices reach the ends of their buffers at different frames.
TEST(HvlMixer, ChunkedMixMatchesSampleBySampleMixing)
{
    auto tune = bare_tune(4);
    ASSERT_TRUE(tune);
    HvlTune &t = *tune;
    t.mix_gain = 200;
    // These are the steps of periods 113, 428, 3424 and 254 from the test above.
    const uint32_t deltas[4] = {46645, 12315, 1539, 20751};
    for (int v = 0; v < 4; ++v) {
        HvlVoice &voice = t.voices[v];
        for (int i = 0; i <= 640; ++i)
            voice.voice_buffer[i] = static_cast<int8_t>((i * (v + 3)) % 256 - 128);
        voice.delta = deltas[v];
        voice.voice_volume = static_cast<int16_t>(20 + 10 * v);
        // Each voice starts 16 bytes further on than the one before: 0x100000 >> 16 is 16, so
        // voice 3 starts at byte 48.
        voice.sample_pos = static_cast<uint32_t>(v) * 0x100000;
    }
    // Only voice 1 is ring modulated, so both paths through the mixer are compared in one mix.
    HvlVoice &ringed = t.voices[1];
    for (int i = 0; i <= 640; ++i)
        ringed.ring_buffer[i] = static_cast<int8_t>(127 - i % 200);
    ringed.ring_mix = ringed.ring_buffer;
    ringed.ring_delta = 33000;

    // The reference, one sample at a time, before the mixer moves anything.
    constexpr uint32_t kFrames = 3000;
    std::vector<int16_t> expected(kFrames * 2);
    {
        // The reference advances positions in a copy, which leaves those of t at their starts for
        // HvlMix.
        HvlTune copy = t;
        for (uint32_t f = 0; f < kFrames; ++f) {
            int32_t l = 0, r = 0;
            for (int v = 0; v < 4; ++v) {
                HvlVoice &voice = copy.voices[v];
                // Wrapping before the read keeps the index within 0 to 639; byte 640 is filled but
                // the reference does not read it.
                voice.sample_pos %= 640u << 16;
                int32_t s = voice.voice_buffer[voice.sample_pos >> 16];
                if (voice.ring_mix) {
                    voice.ring_pos %= 640u << 16;
                    // The product of two signed bytes is shifted back to sample scale: 127 * 127
                    // >> 7 is 126.
                    s = (s * voice.ring_buffer[voice.ring_pos >> 16]) >> 7;
                    voice.ring_pos += voice.ring_delta;
                }
                int32_t j = voice.voice_volume * s;
                voice.sample_pos += voice.delta;
                // The shift is applied to each voice before summing. Shifting the total instead
                // could round differently and break the exact match.
                l += (j * voice.pan_left) >> 7;
                r += (j * voice.pan_right) >> 7;
            }
            // The reference narrows without clipping, so the inputs must keep the sums inside 16
            // bits; the volumes add up to only 20 + 30 + 40 + 50 = 140.
            expected[f * 2] = static_cast<int16_t>((l * copy.mix_gain) >> 8);
            expected[f * 2 + 1] = static_cast<int16_t>((r * copy.mix_gain) >> 8);
        }
    }
    std::vector<int16_t> out(kFrames * 2);
    zb::hvl::HvlMix(t, 1000, out.data(), out.data() + 1, 2);
    // The second call must go on from the positions the first one left. It writes from frame 1000,
    // which is index 2000 in the interleaved buffer.
    zb::hvl::HvlMix(t, kFrames - 1000, out.data() + 2000, out.data() + 2001, 2);
    EXPECT_EQ(out, expected);
}

// Fault: the mixer stored its sums without clipping, so four loud voices on
// one side came out with the sign flipped.
TEST(HvlMixer, LoudMixesSaturateInsteadOfWrapping)
{
    auto tune = bare_tune(4);
    ASSERT_TRUE(tune);
    for (int sign : {1, -1}) {
        for (int v = 0; v < 4; ++v) {
            HvlVoice &voice = tune->voices[v];
            // A constant buffer makes the result independent of position and step, so the same
            // tune can serve both signs.
            std::fill(voice.voice_buffer, voice.voice_buffer + 641, static_cast<int8_t>(sign > 0 ? 127 : -128));
            voice.voice_volume = 64;
            // Pan 0 is fully left: all four voices pile up there, and the right side must stay
            // exactly 0.
            zb::hvl::HvlSetPan(voice, 0);
        }
        int16_t out[2 * 16];
        zb::hvl::HvlMix(*tune, 16, out, out + 1, 2);
        for (int f = 0; f < 16; ++f) {
            EXPECT_EQ(out[2 * f], sign > 0 ? 32767 : -32768);
            EXPECT_EQ(out[2 * f + 1], 0);
        }
    }
}

// Fault: at speed multiplier 4 the four ticks mixed 4 x 220 frames of the
// 882-frame slot, leaving 2 unwritten frames 50 times a second.
TEST(HvlMixer, EverySpeedWritesTheWholeSlot)
{
    // 882 frames divide evenly by 1, 2 and 3, but by 4 they give 220.5, so at that speed the ticks
    // cannot all have the same length.
    for (int speed = 1; speed <= 4; ++speed) {
        fx::Instrument square = fx::sawtooth_instrument(5);
        // The zero count below needs a wave that never passes through 0, hence waveform 3 in place
        // of the sawtooth.
        square.perf[0].waveform = 3;
        fx::Tune source = fx::held_note_tune(1, 37, square);
        source.speed_multiplier = speed;
        auto tune = parse(source);
        ASSERT_TRUE(tune);
        // The buffer is 18 frames longer than the slot and filled with a marker, which shows both
        // gaps inside the slot and a write just past it.
        std::vector<int16_t> out(2 * 900, 0x5A5A);
        EXPECT_EQ(zb::hvl::HvlRender(*tune, out.data(), out.data() + 1, 2), 882u);
        EXPECT_EQ(tune->ticks_played, speed);
        EXPECT_EQ(std::count(out.begin(), out.begin() + 2 * 882, int16_t{0x5A5A}), 0) << "speed " << speed;
        EXPECT_EQ(std::count(out.begin(), out.begin() + 2 * 882, int16_t{0}), 0) << "speed " << speed;
        EXPECT_EQ(out[2 * 882], 0x5A5A) << "nothing past the slot";
    }
}

}  // namespace
