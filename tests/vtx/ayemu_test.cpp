// The AY/YM emulator through the VTX player's calls: the full level, the 16
// volume steps on the chip's curve, the layout rows, the envelope and noise
// as they sound, tones at clock / (16 P) for any clock, and the errors and
// messages of wrong calls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ayemu.h"
#include "layout_rows.h"
#include "support/audio.h"
#include "vtx_messages_capture.h"

namespace {

using namespace zb::vtx;

constexpr int kRate = 44100;
constexpr int kFullLevel = 25088;  // all three channels at volume 15, on the louder side

// A register frame: tone periods of A, B, C, mixer, volumes, envelope.
struct Regs {
    uint8_t r[14] = {};
    Regs &tone(int channel, int period)
    {
        r[2 * channel] = static_cast<uint8_t>(period & 0xFF);
        r[2 * channel + 1] = static_cast<uint8_t>(period >> 8);
        return *this;
    }
    Regs &mixer(uint8_t value) { return r[7] = value, *this; }
    Regs &volume(int channel, uint8_t value) { return r[8 + channel] = value, *this; }
    Regs &envelope(int period, uint8_t shape)
    {
        r[11] = static_cast<uint8_t>(period & 0xFF);
        r[12] = static_cast<uint8_t>(period >> 8);
        r[13] = shape;
        return *this;
    }
};

constexpr uint8_t kAllOff = 0x3F;     // no tone, no noise: constant level
constexpr uint8_t kToneAOnly = 0x3E;  // tone A on, everything else off

ayemu_ay_t started(int chip, int layout, int clock, int rate = kRate, int channels = 2, int bits = 16)
{
    ayemu_ay_t emu{};
    ayemu_start(&emu);
    EXPECT_TRUE(ayemu_select_chip(&emu, chip, nullptr));
    EXPECT_TRUE(ayemu_select_stereo(&emu, layout, nullptr));
    EXPECT_TRUE(ayemu_select_format(&emu, rate, channels, bits));
    ayemu_chip_clock(&emu, clock);
    return emu;
}

std::vector<int16_t> render_frames(ayemu_ay_t &emu, size_t frames)
{
    std::vector<int16_t> samples(frames * emu.chip.state().out_channels);
    auto *end = ayemu_render(&emu, samples.data(), samples.size() * sizeof(int16_t));
    EXPECT_EQ(end, reinterpret_cast<uint8_t *>(samples.data() + samples.size()));
    return samples;
}

TEST(AyEmulator, AllThreeAtVolumeFifteenGiveTheFullLevelAnd882FramesPer3528Bytes)
{
    ayemu_ay_t emu = started(kChipAy, kStereoAbc, 1773400);
    Regs regs;
    regs.mixer(kAllOff).volume(0, 15).volume(1, 15).volume(2, 15);
    ayemu_set_regs(&emu, regs.r);
    std::vector<int16_t> samples(2 * 1000, -1);
    auto *end = ayemu_render(&emu, samples.data(), 3528);
    EXPECT_EQ(end, reinterpret_cast<uint8_t *>(samples.data()) + 3528) << "882 stereo 16-bit frames";
    for (size_t i = 0; i < 2 * 882; ++i)
        ASSERT_EQ(samples[i], kFullLevel) << "sample " << i;
    EXPECT_EQ(samples[2 * 882], -1) << "nothing past the frames asked for";
}

TEST(AyEmulator, DefaultsAreAyAbcAt44100StereoSixteenBit)
{
    ayemu_ay_t emu{};
    ayemu_start(&emu);
    Regs regs;
    regs.mixer(kAllOff).volume(0, 15).volume(1, 15).volume(2, 15);
    ayemu_set_regs(&emu, regs.r);
    std::vector<int16_t> samples = render_frames(emu, 100);
    EXPECT_EQ(emu.chip.state().out_rate, kRate);
    for (int16_t sample : samples)
        ASSERT_EQ(sample, kFullLevel);
}

TEST(AyEmulator, LayoutRowsFollowTheChipKind)
{
    for (int chip : {0, 1, 2, 3, 4, 5}) {
        const auto &rows = chip % 2 ? zb::test::vtx::kYmRows : zb::test::vtx::kAyRows;
        for (int layout = 0; layout < 7; ++layout) {
            ayemu_ay_t emu = started(chip, layout, 1773400);
            EXPECT_EQ(emu.chip.state().chip_kind, chip % 2) << "chip " << chip;
            EXPECT_EQ(0, memcmp(emu.chip.state().balance, rows[layout], sizeof emu.chip.state().balance))
                << "chip " << chip << " layout " << layout;
        }
    }
}

TEST(AyEmulator, YmLayoutAbcPutsAOnTheLeftAndCOnTheRight)
{
    // A alone, then C alone, at volume 15: the quiet side is 5 % of the loud
    // one.
    for (int channel : {0, 2}) {
        ayemu_ay_t emu = started(kChipYm, kStereoAbc, 2000000);
        Regs regs;
        regs.mixer(kAllOff).volume(channel, 15);
        ayemu_set_regs(&emu, regs.r);
        std::vector<int16_t> samples = render_frames(emu, 10);
        int loud = channel == 0 ? samples[0] : samples[1];
        int quiet = channel == 0 ? samples[1] : samples[0];
        EXPECT_GT(loud, 20 * 256) << "channel " << channel;
        EXPECT_NEAR(static_cast<double>(quiet) / loud, 0.05, 0.001) << "channel " << channel;
    }
}

TEST(AyEmulator, EnvelopeDrivesTheLevelAndRegister13Of255LeavesItRunning)
{
    // Shape 13 rises once and stays at 31, which is the level of volume 15.
    ayemu_ay_t emu = started(kChipAy, kStereoAbc, 1773400);
    Regs regs;
    regs.mixer(kAllOff).volume(0, 16).volume(1, 16).volume(2, 16).envelope(256, 13);
    ayemu_set_regs(&emu, regs.r);
    std::vector<int16_t> samples = render_frames(emu, 2000);
    EXPECT_EQ(samples[0], 0) << "the rise starts at the bottom";
    EXPECT_EQ(samples.back(), kFullLevel) << "and holds at the top";

    regs.envelope(256, 255);
    ayemu_set_regs(&emu, regs.r);
    EXPECT_EQ(render_frames(emu, 1)[0], kFullLevel) << "255 does not restart the envelope";
    regs.envelope(256, 13);
    ayemu_set_regs(&emu, regs.r);
    EXPECT_EQ(render_frames(emu, 1)[0], 0) << "writing the shape restarts it";
}

TEST(AyEmulator, VolumeZeroIsSilentAndTonePeriodsZeroAndOneFlipEveryTick)
{
    ayemu_ay_t emu = started(kChipAy, kStereoMono, 1773400);
    Regs regs;
    regs.mixer(kToneAOnly).volume(0, 0);
    ayemu_set_regs(&emu, regs.r);
    for (int16_t sample : render_frames(emu, 50))
        ASSERT_EQ(sample, 0);

    std::vector<int16_t> outputs[2];
    for (int period : {0, 1}) {
        ayemu_ay_t tone = started(kChipAy, kStereoMono, 1773400);
        regs.tone(0, period).volume(0, 15);
        ayemu_set_regs(&tone, regs.r);
        outputs[period] = render_frames(tone, 400);
    }
    EXPECT_EQ(outputs[0], outputs[1]);
    double mean = 0;
    for (int16_t sample : outputs[1])
        mean += sample;
    mean /= static_cast<double>(outputs[1].size());
    ayemu_ay_t constant = started(kChipAy, kStereoMono, 1773400);
    regs.mixer(kAllOff);
    ayemu_set_regs(&constant, regs.r);
    EXPECT_NEAR(mean / render_frames(constant, 1)[0], 0.5, 0.05) << "on for half the ticks";
}

// Fault: ticks per sample were truncated (5 instead of 5.03 at 1773400 Hz,
// 5 instead of 5.67 at 2 MHz), so tones played flat by up to 29 %. Now the
// fractional ticks carry over and every clock plays clock / (16 P).
TEST(AyEmulatorFaults, TruncatedTicksPerSamplePlayedFlat)
{
    for (int clock : {1000000, 1773400, 2000000, 3546800}) {
        for (int period : {60, 250}) {
            ayemu_ay_t emu = started(kChipAy, kStereoAbc, clock);
            Regs regs;
            regs.mixer(kToneAOnly).tone(0, period).volume(0, 15);
            ayemu_set_regs(&emu, regs.r);
            std::vector<int16_t> samples = render_frames(emu, 2 * kRate);
            double expected = clock / (16.0 * period);
            double measured = zb::test::dominant_frequency(zb::test::channel(samples, 2, 0), kRate);
            EXPECT_NEAR(measured, expected, expected * 0.001) << "clock " << clock << " period " << period;
        }
    }
}

// A constant level must not change from sample to sample when samples span
// different tick counts (2 ticks a sample at 1 MHz, 5 or 6 at 1773400 Hz and
// 2 MHz, 11 or 12 at 4 MHz).
TEST(AyEmulatorFaults, ConstantLevelStaysPutWhenSamplesSpanDifferentTickCounts)
{
    for (int clock : {1000000, 1773400, 2000000, 4000000}) {
        ayemu_ay_t emu = started(kChipAy, kStereoAbc, clock);
        Regs regs;
        regs.mixer(kAllOff).volume(0, 15).volume(1, 15).volume(2, 15);
        ayemu_set_regs(&emu, regs.r);
        for (int16_t sample : render_frames(emu, 500))
            ASSERT_EQ(sample, kFullLevel) << "clock " << clock;
    }
}

// Fault: the level index was (volume x 2 + 1) / 3 and the output was held to
// 0..99, so the 16 volume steps sounded as 6 (volumes 1 and 2 silent, each
// group of three alike). Now volume v sounds entry 2v + 1 of the chip's curve
// at full resolution: every step is distinct, volume 1 is audible, and each
// level stands to volume 15's as the curve's entries do.
TEST(AyEmulatorFaults, SixteenVolumeStepsFollowTheChipCurve)
{
    // Entries 2v + 1 of the AY curve (each of its 16 levels fills two
    // entries) and of the YM curve, as published for the chips.
    const double ay[16] = {0,     513,   828,   1239,  1923,  3238,  4926,  9110,
                           10344, 17876, 24682, 30442, 38844, 47270, 56402, 65535};
    const double ym[16] = {0,    286,  470,   664,   1130,  1803,  2848,  3862,
                           6058, 8559, 12878, 17787, 26172, 35676, 50986, 65535};
    for (int chip : {kChipAy, kChipYm}) {
        const double *curve = chip == kChipAy ? ay : ym;
        int levels[16];
        for (int volume = 0; volume < 16; ++volume) {
            ayemu_ay_t emu = started(chip, kStereoMono, 1773400);
            Regs regs;
            regs.mixer(kAllOff).volume(0, static_cast<uint8_t>(volume));
            ayemu_set_regs(&emu, regs.r);
            levels[volume] = render_frames(emu, 4)[6];
        }
        EXPECT_EQ(levels[0], 0) << "chip " << chip;
        EXPECT_GT(levels[1], 0) << "chip " << chip << ": volume 1 is audible";
        for (int volume = 1; volume < 16; ++volume) {
            EXPECT_GT(levels[volume], levels[volume - 1]) << "chip " << chip << " volume " << volume;
            if (volume >= 11) {
                // Near the top every step is a few dB (1.3 to 2.1 on the AY
                // curve, 2.2 to 3.4 on the YM one), none merged, none skipped.
                double step_db = 20 * std::log10(static_cast<double>(levels[volume]) / levels[volume - 1]);
                EXPECT_GT(step_db, 1.0) << "chip " << chip << " volume " << volume;
                EXPECT_LT(step_db, 4.0) << "chip " << chip << " volume " << volume;
            }
            EXPECT_NEAR(static_cast<double>(levels[volume]) / levels[15], curve[volume] / curve[15], 0.002)
                << "chip " << chip << " volume " << volume;
        }
    }
}

// Noise on A alone at 6 ticks a sample (clock 8 x 6 x 44100): with a noise
// period of 3 the register steps on every sixth tick, the last of each
// sample, so a sample hears the previous bit for 5 ticks and the new one for
// 1. A at volume 15 is 32767 a tick on the left, and all three channels at
// full level 66516 (100 + 70 + 33 % of 32767, each truncated).
TEST(AyEmulator, NoiseStepsEveryTwiceItsPeriodAndGatesItsChannel)
{
    ayemu_ay_t emu = started(kChipAy, kStereoAbc, 8 * 6 * kRate);
    Regs regs;
    regs.mixer(0x37).volume(0, 15);  // noise A on, the rest off
    regs.r[6] = 0xE3;                // period 3: the top bits are not part of it
    ayemu_set_regs(&emu, regs.r);
    std::vector<int16_t> samples = render_frames(emu, 300);
    zb::ay::AyChip::Noise seed{zb::ay::AyChip::kNoiseStart};
    int previous = 0;
    int changes = 0;
    for (size_t frame = 0; frame < 300; ++frame) {
        seed.clock();
        int bit = static_cast<int>(seed.top_bit());
        changes += bit != previous;
        ASSERT_EQ(samples[2 * frame], int64_t{32767} * (5 * previous + bit) * kFullLevel / (6 * 66516))
            << "frame " << frame;
        previous = bit;
    }
    EXPECT_GT(changes, 50) << "the register does step";
    EXPECT_EQ(emu.chip.state().noise_seed.value, seed.value);
}

TEST(AyEmulator, OutputFormats)
{
    Regs regs;
    regs.mixer(kAllOff).volume(0, 15).volume(1, 15).volume(2, 15);
    ayemu_ay_t mono = started(kChipAy, kStereoAbc, 1773400, 22050, 1, 16);
    ayemu_set_regs(&mono, regs.r);
    int16_t mono_samples[10];
    EXPECT_EQ(ayemu_render(&mono, mono_samples, sizeof mono_samples), reinterpret_cast<uint8_t *>(mono_samples + 10));
    EXPECT_EQ(mono_samples[9], kFullLevel) << "the left value alone";

    // 8 bits take the high byte of the level, as unsigned bytes.
    ayemu_ay_t bytes = started(kChipAy, kStereoAbc, 1773400, kRate, 2, 8);
    ayemu_set_regs(&bytes, regs.r);
    uint8_t out[9];
    memset(out, 0, sizeof out);
    EXPECT_EQ(ayemu_render(&bytes, out, 9), out + 8) << "whole frames only";
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], 0x80 + (kFullLevel >> 8));
    EXPECT_EQ(out[8], 0);
}

TEST(AyEmulator, SelectionsRefuseBadArgumentsWithTheirErrors)
{
    const int32_t table[32] = {};
    struct Case {
        std::function<int(ayemu_ay_t *)> call;
        const char *error;
    } const cases[] = {
        {[](ayemu_ay_t *e) { return ayemu_select_chip(e, 6, nullptr); }, "Incorrect chip type"},
        {[&](ayemu_ay_t *e) { return ayemu_select_chip(e, kChipYm, table); },
         "For non-custom chip type 'custom_table' param must be NULL"},
        {[](ayemu_ay_t *e) { return ayemu_select_format(e, kRate, 2, 12); }, "Incorrect bits value"},
        {[](ayemu_ay_t *e) { return ayemu_select_format(e, kRate, 3, 16); }, "Incorrect number of channels"},
        {[](ayemu_ay_t *e) { return ayemu_select_format(e, 49, 2, 16); }, "Incorrect output sound freq"},
        {[&](ayemu_ay_t *e) { return ayemu_select_stereo(e, kStereoAbc, table); },
         "Stereo type not custom, 'custom_eq' parametr must be NULL"},
        {[](ayemu_ay_t *e) { return ayemu_select_stereo(e, 7, nullptr); }, "Incorrect stereo type"},
        {[](ayemu_ay_t *e) { return ayemu_select_stereo(e, kStereoCustom, nullptr); }, "Incorrect stereo type"},
    };
    for (const Case &c : cases) {
        ayemu_ay_t emu{};
        ayemu_start(&emu);
        EXPECT_EQ(c.call(&emu), 0) << c.error;
        EXPECT_STREQ(ayemu_last_error(), c.error);
        EXPECT_TRUE(emu.chip_is_default && emu.stereo_is_default && emu.format_is_default) << c.error;
    }

    const int32_t custom[6] = {100, 0, 0, 100, 50, 50};
    ayemu_ay_t emu{};
    ayemu_start(&emu);
    EXPECT_EQ(ayemu_select_stereo(&emu, kStereoCustom, custom), 1);
    EXPECT_EQ(0, memcmp(emu.chip.state().balance, custom, sizeof custom));
    EXPECT_EQ(ayemu_select_format(&emu, 50, 1, 8), 1) << "the lowest rate";
}

TEST(AyEmulator, SuspiciousRegisterValuesAreReportedAndUsedAnyway)
{
    ayemu_ay_t emu = started(kChipAy, kStereoAbc, 1773400);
    Regs regs;
    regs.tone(0, 0x1F05).mixer(kAllOff).volume(0, 0x2F);
    std::string messages = zb::test::vtx::messages_of([&] { ayemu_set_regs(&emu, regs.r); });
    EXPECT_NE(messages.find("possible bad register data- R1 > 15"), std::string::npos) << messages;
    EXPECT_NE(messages.find("possible bad register data- R8 > 31"), std::string::npos) << messages;
    EXPECT_EQ(emu.chip.state().tone_period[0], 0xF05) << "the high register keeps its low four bits";
    EXPECT_EQ(emu.chip.state().volume[0], 15);
    EXPECT_FALSE(emu.chip.state().env_enabled[0]);
}

TEST(AyEmulator, AnUnstartedEmulatorIsRefused)
{
    ayemu_ay_t emu{};
    std::string messages = zb::test::vtx::messages_of([&] {
        EXPECT_EQ(ayemu_check_ready(&emu), 0);
        EXPECT_EQ(ayemu_select_chip(&emu, kChipAy, nullptr), 0);
        uint8_t out[16];
        EXPECT_EQ(ayemu_render(&emu, out, sizeof out), out) << "nothing rendered";
    });
    EXPECT_NE(messages.find("uninitialized ayemu_ay_t structure"), std::string::npos) << messages;
}

}  // namespace
