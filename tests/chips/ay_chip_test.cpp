// The AY/YM emulator: the full level, the 16 volume steps on the chip's
// curve, a layout's sides, the envelope and noise as they sound, tones at
// clock / (16 P) for any clock, and the output formats.
#include <gtest/gtest.h>

#include <ay/ay_chip.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "fixtures/ay_registers.h"
#include "support/audio.h"

namespace {

using zb::ay::AyChip;
using namespace zb::fixtures::ay;

constexpr int kRate = 44100;
constexpr int kMono = 0;  // layout rows
constexpr int kAbc = 1;

AyChip started(AyChip::CurveKind curve, int layout, int clock, int rate = kRate, int channels = 2, int bits = 16)
{
    AyChip chip{};
    chip.reset();
    if (curve == AyChip::kAyCurve) {
        chip.loadAyLevels(AyChip::kAyLevels);
        chip.setBalance(AyChip::kAyLayouts[layout]);
    } else {
        chip.loadYmLevels(AyChip::kYmLevels);
        chip.setBalance(AyChip::kYmLayouts[layout]);
    }
    EXPECT_EQ(chip.setFormat(rate, channels, bits), AyChip::FormatFault::kNone);
    chip.setClock(clock);
    return chip;
}

std::vector<int16_t> render_frames(AyChip &chip, size_t frames)
{
    std::vector<int16_t> samples(frames * chip.state().out_channels);
    auto *end = chip.render(samples.data(), samples.size() * sizeof(int16_t));
    EXPECT_EQ(end, reinterpret_cast<uint8_t *>(samples.data() + samples.size()));
    return samples;
}

TEST(AyChip, AllThreeAtVolumeFifteenGiveTheFullLevelAnd882FramesPer3528Bytes)
{
    AyChip emu = started(AyChip::kAyCurve, kAbc, 1773400);
    Regs regs;
    regs.mixer(kAllOff).volume(0, 15).volume(1, 15).volume(2, 15);
    emu.setRegisters(regs.r);
    std::vector<int16_t> samples(2 * 1000, -1);
    auto *end = emu.render(samples.data(), 3528);
    EXPECT_EQ(end, reinterpret_cast<uint8_t *>(samples.data()) + 3528) << "882 stereo 16-bit frames";
    for (size_t i = 0; i < 2 * 882; ++i)
        ASSERT_EQ(samples[i], kFullLevel) << "sample " << i;
    EXPECT_EQ(samples[2 * 882], -1) << "nothing past the frames asked for";
}

TEST(AyChip, YmLayoutAbcPutsAOnTheLeftAndCOnTheRight)
{
    // A alone, then C alone, at volume 15: the quiet side is 5 % of the loud
    // one.
    for (int channel : {0, 2}) {
        AyChip emu = started(AyChip::kYmCurve, kAbc, 2000000);
        Regs regs;
        regs.mixer(kAllOff).volume(channel, 15);
        emu.setRegisters(regs.r);
        std::vector<int16_t> samples = render_frames(emu, 10);
        int loud = channel == 0 ? samples[0] : samples[1];
        int quiet = channel == 0 ? samples[1] : samples[0];
        EXPECT_GT(loud, 20 * 256) << "channel " << channel;
        EXPECT_NEAR(static_cast<double>(quiet) / loud, 0.05, 0.001) << "channel " << channel;
    }
}

TEST(AyChip, EnvelopeDrivesTheLevelAndRegister13Of255LeavesItRunning)
{
    // Shape 13 rises once and stays at 31, which is the level of volume 15.
    AyChip emu = started(AyChip::kAyCurve, kAbc, 1773400);
    Regs regs;
    regs.mixer(kAllOff).volume(0, 16).volume(1, 16).volume(2, 16).envelope(256, 13);
    emu.setRegisters(regs.r);
    std::vector<int16_t> samples = render_frames(emu, 2000);
    EXPECT_EQ(samples[0], 0) << "the rise starts at the bottom";
    EXPECT_EQ(samples.back(), kFullLevel) << "and holds at the top";

    regs.envelope(256, 255);
    emu.setRegisters(regs.r);
    EXPECT_EQ(render_frames(emu, 1)[0], kFullLevel) << "255 does not restart the envelope";
    regs.envelope(256, 13);
    emu.setRegisters(regs.r);
    EXPECT_EQ(render_frames(emu, 1)[0], 0) << "writing the shape restarts it";
}

TEST(AyChip, VolumeZeroIsSilentAndTonePeriodsZeroAndOneFlipEveryTick)
{
    AyChip emu = started(AyChip::kAyCurve, kMono, 1773400);
    Regs regs;
    regs.mixer(kToneAOnly).volume(0, 0);
    emu.setRegisters(regs.r);
    for (int16_t sample : render_frames(emu, 50))
        ASSERT_EQ(sample, 0);

    std::vector<int16_t> outputs[2];
    for (int period : {0, 1}) {
        AyChip tone = started(AyChip::kAyCurve, kMono, 1773400);
        regs.tone(0, period).volume(0, 15);
        tone.setRegisters(regs.r);
        outputs[period] = render_frames(tone, 400);
    }
    EXPECT_EQ(outputs[0], outputs[1]);
    double mean = 0;
    for (int16_t sample : outputs[1])
        mean += sample;
    mean /= static_cast<double>(outputs[1].size());
    AyChip constant = started(AyChip::kAyCurve, kMono, 1773400);
    regs.mixer(kAllOff);
    constant.setRegisters(regs.r);
    EXPECT_NEAR(mean / render_frames(constant, 1)[0], 0.5, 0.05) << "on for half the ticks";
}

// Fault: ticks per sample were truncated (5 instead of 5.03 at 1773400 Hz,
// 5 instead of 5.67 at 2 MHz), so tones played flat by up to 29 %. Now the
// fractional ticks carry over and every clock plays clock / (16 P).
TEST(AyChipFaults, TruncatedTicksPerSamplePlayedFlat)
{
    for (int clock : {1000000, 1773400, 2000000, 3546800}) {
        for (int period : {60, 250}) {
            AyChip emu = started(AyChip::kAyCurve, kAbc, clock);
            Regs regs;
            regs.mixer(kToneAOnly).tone(0, period).volume(0, 15);
            emu.setRegisters(regs.r);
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
TEST(AyChipFaults, ConstantLevelStaysPutWhenSamplesSpanDifferentTickCounts)
{
    for (int clock : {1000000, 1773400, 2000000, 4000000}) {
        AyChip emu = started(AyChip::kAyCurve, kAbc, clock);
        Regs regs;
        regs.mixer(kAllOff).volume(0, 15).volume(1, 15).volume(2, 15);
        emu.setRegisters(regs.r);
        for (int16_t sample : render_frames(emu, 500))
            ASSERT_EQ(sample, kFullLevel) << "clock " << clock;
    }
}

// Fault: the level index was (volume x 2 + 1) / 3 and the output was held to
// 0..99, so the 16 volume steps sounded as 6 (volumes 1 and 2 silent, each
// group of three alike). Now volume v sounds entry 2v + 1 of the chip's curve
// at full resolution: every step is distinct, volume 1 is audible, and each
// level stands to volume 15's as the curve's entries do.
TEST(AyChipFaults, SixteenVolumeStepsFollowTheChipCurve)
{
    // Entries 2v + 1 of the AY curve (each of its 16 levels fills two
    // entries) and of the YM curve, as published for the chips.
    const double ay[16] = {0,     513,   828,   1239,  1923,  3238,  4926,  9110,
                           10344, 17876, 24682, 30442, 38844, 47270, 56402, 65535};
    const double ym[16] = {0,    286,  470,   664,   1130,  1803,  2848,  3862,
                           6058, 8559, 12878, 17787, 26172, 35676, 50986, 65535};
    for (AyChip::CurveKind chip : {AyChip::kAyCurve, AyChip::kYmCurve}) {
        const double *curve = chip == AyChip::kAyCurve ? ay : ym;
        int levels[16];
        for (int volume = 0; volume < 16; ++volume) {
            AyChip emu = started(chip, kMono, 1773400);
            Regs regs;
            regs.mixer(kAllOff).volume(0, static_cast<uint8_t>(volume));
            emu.setRegisters(regs.r);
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
TEST(AyChip, NoiseStepsEveryTwiceItsPeriodAndGatesItsChannel)
{
    AyChip emu = started(AyChip::kAyCurve, kAbc, 8 * 6 * kRate);
    Regs regs;
    regs.mixer(0x37).volume(0, 15);  // noise A on, the rest off
    regs.r[6] = 0xE3;                // period 3: the top bits are not part of it
    emu.setRegisters(regs.r);
    std::vector<int16_t> samples = render_frames(emu, 300);
    AyChip::Noise seed{AyChip::kNoiseStart};
    int previous = 0;
    int changes = 0;
    for (size_t frame = 0; frame < 300; ++frame) {
        seed.clock();
        int bit = static_cast<int>(seed.value & 1);
        changes += bit != previous;
        ASSERT_EQ(samples[2 * frame], int64_t{32767} * (5 * previous + bit) * kFullLevel / (6 * 66516))
            << "frame " << frame;
        previous = bit;
    }
    EXPECT_GT(changes, 50) << "the register does step";
    EXPECT_EQ(emu.state().noise_seed.value, seed.value);
}

TEST(AyChip, OutputFormats)
{
    Regs regs;
    regs.mixer(kAllOff).volume(0, 15).volume(1, 15).volume(2, 15);
    AyChip mono = started(AyChip::kAyCurve, kAbc, 1773400, 22050, 1, 16);
    mono.setRegisters(regs.r);
    int16_t mono_samples[10];
    EXPECT_EQ(mono.render(mono_samples, sizeof mono_samples), reinterpret_cast<uint8_t *>(mono_samples + 10));
    EXPECT_EQ(mono_samples[9], kFullLevel) << "the left value alone";

    // 8 bits take the high byte of the level, as unsigned bytes.
    AyChip bytes = started(AyChip::kAyCurve, kAbc, 1773400, kRate, 2, 8);
    bytes.setRegisters(regs.r);
    uint8_t out[9];
    memset(out, 0, sizeof out);
    EXPECT_EQ(bytes.render(out, 9), out + 8) << "whole frames only";
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], 0x80 + (kFullLevel >> 8));
    EXPECT_EQ(out[8], 0);
}

// Fault: any format reached render, which read past its two values for more
// than two channels and divided by zero at a rate of 0.
TEST(AyChipFaults, FormatsRenderCannotWriteAreRefusedAndTheFormatStays)
{
    using Fault = AyChip::FormatFault;
    struct Format {
        int32_t rate, channels, bits;
        Fault fault;
    };
    const Format refused[] = {{kRate, 3, 16, Fault::kChannels},  {kRate, 0, 16, Fault::kChannels},
                              {kRate, -1, 16, Fault::kChannels}, {kRate, 2, 12, Fault::kBits},
                              {kRate, 2, 0, Fault::kBits},       {kRate, 2, 32, Fault::kBits},
                              {0, 2, 16, Fault::kRate},          {49, 2, 16, Fault::kRate},
                              {-kRate, 2, 16, Fault::kRate},     {0, 3, 12, Fault::kBits}};
    Regs regs;
    regs.mixer(kAllOff).volume(0, 15).volume(1, 15).volume(2, 15);
    for (const Format &f : refused) {
        SCOPED_TRACE(::testing::Message() << f.rate << " Hz, " << f.channels << " channels, " << f.bits << " bits");
        AyChip emu = started(AyChip::kAyCurve, kAbc, 1773400);
        emu.setRegisters(regs.r);
        EXPECT_EQ(emu.setFormat(f.rate, f.channels, f.bits), f.fault);
        EXPECT_EQ(emu.state().out_rate, kRate);
        EXPECT_EQ(emu.state().out_channels, 2);
        EXPECT_EQ(emu.state().out_bits, 16);
        std::vector<int16_t> samples = render_frames(emu, 4);
        EXPECT_EQ(samples[7], kFullLevel) << "still 16-bit stereo";
    }
    AyChip lowest = started(AyChip::kAyCurve, kAbc, 1773400);
    EXPECT_EQ(lowest.setFormat(AyChip::kMinRate, 1, 8), Fault::kNone);

    AyChip unset{};
    unset.reset();
    unset.loadAyLevels(AyChip::kAyLevels);
    unset.setRegisters(regs.r);
    uint8_t out[16] = {};
    EXPECT_EQ(unset.render(out, sizeof out), out) << "no format, no frames";
}

}  // namespace
