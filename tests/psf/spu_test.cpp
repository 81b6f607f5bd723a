// The sound processor: its tables, ADPCM decoding, volumes and envelope
// against worked values, and the mixer's output, fade, reverb and answers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "psf_test_support.h"
#include "spu_tables.h"

namespace {

using namespace zb::psf;
using zb::test::psf::Machine;

// Each voice has 16 bytes of registers from here: voice 2 starts at 0x1f801c20. Address registers
// count in units of 8 bytes, so kSample, a byte address in sound RAM, is written as 0x200.
constexpr uint32_t kVoiceRegs = 0x1f801c00;
constexpr uint32_t kControl = 0x1f801daa;
constexpr uint32_t kSample = 0x1000;

TEST(SpuTables, GaussianRows)
{
    EXPECT_EQ(kGaussRows[0], (GaussRow{370, 1305, 374, 0}));
    EXPECT_EQ(kGaussRows[128], (GaussRow{56, 965, 969, 58}));
    // The four weights total 2048 give or take one for rounding: row 0 has 370 + 1305 + 374 + 0 =
    // 2049. Row 255 - r holds the weights of row r reversed, so row 255 is 0, 374, 1305, 370.
    for (uint32_t r = 0; r < 256; ++r) {
        const GaussRow &row = kGaussRows[r];
        EXPECT_NEAR(row[0] + row[1] + row[2] + row[3], 2048, 1) << "row " << r;
        const GaussRow &mirror = kGaussRows[255 - r];
        EXPECT_EQ(row, (GaussRow{mirror[3], mirror[2], mirror[1], mirror[0]})) << "row " << r;
    }
}

TEST(SpuTables, RateTable)
{
    for (uint32_t i = 0; i < 32; ++i)
        EXPECT_EQ(kRateTable[i], 0u);
    // Past the 32 zeros, entry 32 + i is (4 + i % 4) << (i / 4): the step doubles every four
    // entries.
    const uint32_t first[] = {4, 5, 6, 7, 8, 10, 12, 14, 16, 20};
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(kRateTable[32 + i], first[i]) << "entry " << 32 + i;
    // i = 111 gives 7 << 27. The next entry would be 4 << 28 = 0x40000000, just over the
    // 0x3fffffff that fills the rest.
    EXPECT_EQ(kRateTable[143], 939524096u);
    for (uint32_t i = 144; i < 160; ++i)
        EXPECT_EQ(kRateTable[i], 0x3fffffffu) << "entry " << i;
}

// Packs nibbles as the hardware reads them, the first in the low half of a byte: {1, 7, 8, 15}
// becomes 0x71, 0xf8. Nibbles not given stay zero. The header holds the predictor in its high half
// and the shift in its low half; h1 and h2 are the last sample and the one before it.
std::array<int32_t, 28> decode(uint8_t header, std::vector<uint8_t> nibbles, int32_t h1 = 0, int32_t h2 = 0)
{
    uint8_t block[16] = {header, 0};
    for (size_t i = 0; i < nibbles.size(); ++i)
        block[2 + i / 2] |= static_cast<uint8_t>(nibbles[i] << ((i & 1) * 4));
    std::array<int32_t, 28> out{};
    decode_adpcm(block, h1, h2, out);
    return out;
}

TEST(SpuVoice, AdpcmBlocks)
{
    // A nibble is signed and sits at the top of 16 bits: 8 is -8, so -8 x 4096 = -32768, and 15 is
    // -1.
    auto plain = decode(0x00, {1, 7, 8, 15});
    EXPECT_EQ(plain[0], 4096);
    EXPECT_EQ(plain[1], 7 << 12);
    EXPECT_EQ(plain[2], -32768);
    EXPECT_EQ(plain[3], -4096);
    // -32768 >> 4.
    EXPECT_EQ(decode(0x04, {8})[0], -2048) << "shift 4";
    // Predictor 1 adds 60/64 of the last sample: 4096 x 60 >> 6 = 3840, then 3840 x 60 >> 6 =
    // 3600.
    auto predicted = decode(0x10, {1, 0, 0});
    EXPECT_EQ(predicted[0], 4096);
    EXPECT_EQ(predicted[1], 3840);
    EXPECT_EQ(predicted[2], 3600);
    // 1906 - 469 = 1437; the shift rounds the negative part down.
    EXPECT_EQ(decode(0x40, {0}, 1000, 500)[0], (1000 * 122 >> 6) + (500 * -60 >> 6)) << "predictor 4";
    // The first sample is 4096, so any prediction from it would make the second nonzero.
    EXPECT_EQ(decode(0xf0, {1, 0}, 1000, 500)[1], 0) << "predictors above 4 predict nothing";
}

TEST(SpuVoice, VolumeRegisters)
{
    // With bit 15 set the result is a fixed level; these two values differ only in bit 13. With it
    // clear the rest is a signed level, where 0x4000 is the lowest value and 0x3fff the highest.
    EXPECT_EQ(volume_from_register(0x807f), 12288);
    EXPECT_EQ(volume_from_register(0xa07f), 4096);
    EXPECT_EQ(volume_from_register(0x4000), -16384);
    EXPECT_EQ(volume_from_register(0x3fff), 16383);
}

// Clocks until the level reaches the top; the sample count.
int samples_to_top(uint32_t adsr1)
{
    Envelope envelope;
    envelope.write_adsr1(adsr1);
    // n starts at 1, so it is the number of clocks done when the top is seen. -1 means it was
    // never reached.
    for (int n = 1; n < 100000; ++n) {
        envelope.clock(false);
        if (envelope.volume == kEnvelopeMax)
            return n;
    }
    return -1;
}

TEST(SpuVoice, LinearAttackTiming)
{
    EXPECT_EQ(samples_to_top(0x0000), 3);
    // The attack rate sits in bits 8 to 14, so 0x2000 is rate 32; bit 15 clear keeps the attack
    // linear.
    EXPECT_EQ(samples_to_top(0x2000), 586);
}

TEST(SpuVoice, KeyOffInAttackReleasesToSilence)
{
    Envelope envelope;
    envelope.write_adsr1(0x2000);
    envelope.write_adsr2(0x0010);  // linear release at rate 16
    // 100 of the 586 clocks this attack takes, so key-off finds the level part of the way up.
    for (int i = 0; i < 100; ++i)
        envelope.clock(false);
    int32_t level = envelope.volume;
    ASSERT_GT(level, 0);
    EXPECT_EQ(envelope.state, Envelope::kAttack);
    // clock(true) is a clock with the key off. The level has to fall on the first of them, without
    // finishing the attack.
    EXPECT_TRUE(envelope.clock(true));
    EXPECT_LT(envelope.volume, level);
    int clocks = 0;
    // clock() answers false once the release has ended. The limit inside turns a release that
    // never ends into a failure instead of a hang.
    while (envelope.clock(true))
        ASSERT_LT(++clocks, 100000);
    EXPECT_EQ(envelope.volume, 0);
}

TEST(SpuVoice, PitchAboveTheTopActsAsTheTop)
{
    Voice voice;
    voice.write_pitch(0x4000);
    EXPECT_EQ(voice.raw_pitch, 0x3fffu);
    // 0x1000 plays at 44100 Hz, so 0x3fff gives 16383 x 44100 / 4096 = 176389.
    EXPECT_EQ(voice.frequency, 0x3fffu * 44100 / 4096);
    voice.write_pitch(0);
    // A pitch of zero still gives a frequency of 1, never 0.
    EXPECT_EQ(voice.frequency, 1u);
}

// One block at `sample` whose 28 samples ramp up, with the given flags; the
// voice (0 to 15) at full volume, fastest attack, sustained at the top,
// keyed on.
void key_on_ramp(Machine &machine, uint8_t flags, uint32_t pitch = 0x1000, uint32_t control = 0xc000,
                 uint32_t voice = 0, uint32_t sample = kSample)
{
    uint8_t *ram = machine.console.spu.sound_ram();
    // At shift 2 the largest nibble used, 7, decodes to 28672 >> 2 = 7168.
    ram[sample] = 0x02;  // predictor 0, shift 2
    ram[sample + 1] = flags;
    // Masking with 7 keeps the sign bit clear, so no sample is negative. The nibbles run 0, 1, 1,
    // 2, 2, 3 and so on up to 7, then begin again.
    for (uint32_t i = 0; i < 14; ++i)
        ram[sample + 2 + i] = static_cast<uint8_t>((i & 7) | ((i + 1) & 7) << 4);
    auto &m = machine.console.memory;
    uint32_t regs = kVoiceRegs + 16 * voice;
    m.write16(kControl, control);
    m.write16(regs + 0, 0x3fff);
    m.write16(regs + 2, 0x3fff);
    m.write16(regs + 4, pitch);
    m.write16(regs + 6, sample / 8);
    // Attack rate 0 is the fastest, and the low four bits set the sustain level to its top.
    m.write16(regs + 8, 0x000f);
    m.write16(regs + 10, 0x0000);
    // The loop address is the block itself, so flags that repeat play the same 28 samples over and
    // over.
    m.write16(regs + 14, sample / 8);
    // Key-on comes last, when the voice's address, pitch and envelope are in place.
    m.write16(0x1f801d88, 1u << voice);
}

std::vector<int16_t> left_channel(const std::vector<int16_t> &samples)
{
    std::vector<int16_t> left;
    for (size_t i = 0; i < samples.size(); i += 2)
        left.push_back(samples[i]);
    return left;
}

TEST(SpuVoice, OneBlockLoopRepeatsEvery28Samples)
{
    Machine machine;
    key_on_ramp(machine, 3);
    // mix() counts in clock cycles, 384 to a sample, so this makes 1000 samples.
    ASSERT_TRUE(machine.console.spu.mix(384 * 1000));
    // Hands over what is still waiting; without it the end of the output would be missing from
    // `answers`.
    machine.console.spu.drain();
    auto left = left_channel(machine.answers.samples);
    ASSERT_EQ(left.size(), 1000u);
    int16_t peak = 0;
    // The first 100 samples are skipped, as the attack and the interpolation have not settled
    // there. At pitch 0x1000 one source sample is used per output sample, so the period is the
    // block's 28.
    for (size_t i = 100; i + 28 < left.size(); ++i) {
        ASSERT_EQ(left[i], left[i + 28]) << i;
        peak = std::max(peak, left[i]);
    }
    EXPECT_GT(peak, 1000);
    // Silence or a constant would pass the repeat check too.
    bool differs = false;
    for (size_t i = 100; i < 128; ++i)
        differs = differs || left[i] != left[i + 1];
    EXPECT_TRUE(differs) << "the loop is not flat";
}

TEST(SpuVoice, EndFlagsOtherThanThreeEndTheVoice)
{
    for (uint8_t flags : {uint8_t{1}, uint8_t{7}}) {
        Machine machine;
        key_on_ramp(machine, flags);
        // 200 samples run well past the 28 of the block, so the end flag has been acted on.
        machine.console.spu.mix(384 * 200);
        EXPECT_FALSE(machine.console.spu.voice(0).on) << "flags " << int{flags};
        machine.console.spu.drain();
        auto left = left_channel(machine.answers.samples);
        EXPECT_EQ(left.back(), 0);
    }
}

TEST(SpuVoice, BlockDecodePastTheInterruptAddressRaisesTheInterrupt)
{
    for (uint32_t control : {0xc040u, 0xc000u}) {
        Machine machine;
        key_on_ramp(machine, 3, 0x1000, control);
        // 0x1008 lies inside the 16-byte block at 0x1000. Ten samples do not play the block out,
        // so the interrupt has to come from decoding it. Control bit 6 enables it, and the second
        // pass, without that bit, must stay quiet.
        machine.console.memory.write16(0x1f801da4, (kSample + 8) / 8);
        machine.console.spu.mix(384 * 10);
        bool raised = machine.console.hardware.interrupt_status() & (1u << 9);
        EXPECT_EQ(raised, (control & 0x40) != 0) << "control " << std::hex << control;
    }
}

TEST(SpuVoice, ControlBit14ClearSilencesVoicesWhileEnvelopesRun)
{
    Machine machine;
    key_on_ramp(machine, 3, 0x1000, 0x8000);
    machine.console.spu.mix(384 * 200);
    machine.console.spu.drain();
    for (int16_t s : machine.answers.samples)
        ASSERT_EQ(s, 0);
    EXPECT_EQ(machine.console.spu.voice(0).envelope.volume, kEnvelopeMax);
}

TEST(SpuMixer, AnswersCarryWhatWaits)
{
    Machine one_call;
    ASSERT_TRUE(one_call.console.spu.mix(384 * 441));
    one_call.console.spu.flush();
    // 441 frames of 4 bytes.
    EXPECT_EQ(one_call.answers.bytes, std::vector<uint32_t>{1764});

    Machine steps;
    // Each call mixes 16 to 383 cycles, less than one sample, so a flush sees the waiting sound
    // grow by at most one frame. It hands over nothing until 257 frames wait, which is the 1028
    // bytes expected below.
    for (int i = 0; i < 3000; ++i) {
        steps.console.spu.flush();
        ASSERT_TRUE(steps.console.spu.mix(16 + i % 368));
    }
    ASSERT_GE(steps.answers.bytes.size(), 3u);
    for (uint32_t bytes : steps.answers.bytes)
        EXPECT_EQ(bytes, 1028u);
}

TEST(SpuMixer, MasterGainAndClamp)
{
    // The gain is one half: 70000 becomes 35000 and is clamped. The lower limit is -32767, so
    // -65536, which halves to -32768, is clamped too.
    EXPECT_EQ(master_output(70000), 32767);
    EXPECT_EQ(master_output(-70000), -32767);
    EXPECT_EQ(master_output(-65536), -32767);
    EXPECT_EQ(master_output(1000), 500);
}

std::vector<int16_t> play(Machine &machine, uint32_t samples, uint32_t step)
{
    for (uint32_t done = 0; done < samples; done += step) {
        // False means the song has reached its end. The last samples before it are still waiting
        // and come out with the drain after the loop.
        if (!machine.console.spu.mix(384 * step))
            break;
        machine.console.spu.flush();
    }
    machine.console.spu.drain();
    return machine.answers.samples;
}

TEST(SpuMixer, LengthAndFade)
{
    Machine plain;
    key_on_ramp(plain, 3);
    auto reference = play(plain, 90000, 441);
    Machine faded;
    key_on_ramp(faded, 3);
    // One second plus one second of fade, in milliseconds: 88200 samples. The 90000 asked for run
    // past that end.
    faded.console.spu.set_length(1000, 1000);
    auto output = play(faded, 90000, 441);
    ASSERT_EQ(output.size(), 88200u * 2) << "the mixer ends at sample 88200 without producing it";
    for (size_t i = 0; i < 44100 * 2; ++i)
        ASSERT_EQ(output[i], reference[i]) << i;
    // Gain 128 at 66150: half the level (one step of rounding).
    for (size_t i = 66150 * 2; i < 66150 * 2 + 56; ++i)
        EXPECT_NEAR(output[i], reference[i] / 2.0, 1.0) << i;
    EXPECT_LE(std::abs(output.back()), 2);
}

TEST(SpuMixer, OneLongCallEqualsSmallSteps)
{
    Machine whole;
    key_on_ramp(whole, 3);
    whole.console.spu.set_length(9000, 1000);
    Machine steps;
    key_on_ramp(steps, 3);
    steps.console.spu.set_length(9000, 1000);
    // 9000 + 1000 ms is 441000 samples; the ten extra make the call run into the end and answer
    // false.
    EXPECT_FALSE(whole.console.spu.mix(384u * 441000 + 384 * 10));
    whole.console.spu.drain();
    auto stepped = play(steps, 441000 + 10, 1);
    EXPECT_EQ(whole.answers.samples.size(), 441000u * 2);
    EXPECT_EQ(whole.answers.samples, stepped);
}

// A long call renders each voice's run on its own when the voices do not
// touch each other; with noise, pitch modulation or a sample the reverb
// writes over, the output must still be that of one sample at a time.
TEST(SpuMixer, LongCallsEqualSingleSamplesWhateverLinksTheVoices)
{
    struct Case {
        const char *name;
        uint32_t sample;      // voice 0's block
        uint32_t noise;       // 0x1f801d94
        uint32_t modulation;  // 0x1f801d90
    };
    // Noise 0x6 selects voices 1 and 2, modulation 0x2 makes voice 1 follow voice 0, and 0x78000
    // lies between the work area's start at 0x70000 and the end of sound RAM at 0x80000.
    const Case cases[] = {
        {"independent voices", kSample, 0, 0},
        {"noise", kSample, 0x6, 0},
        {"pitch modulation", kSample, 0, 0x2},
        {"sample in the reverb's work area", 0x78000, 0, 0},
    };
    for (const Case &c : cases) {
        auto set_up = [&](Machine &machine) {
            auto &m = machine.console.memory;
            for (uint32_t reg = 0x1f801dc0; reg < 0x1f801e00; reg += 2)
                m.write16(reg, 0x2000);
            m.write16(0x1f801da2, 0xe000);  // work area at 0x70000
            m.write16(0x1f801d98, 0xf);
            key_on_ramp(machine, 3, 0x1000, 0xc080, 0, c.sample);
            // Pitches 0x0f00, 0x1200 and 0x1500 with a block each, so the voices meet their loop
            // ends at different samples.
            for (uint32_t v = 1; v < 4; ++v)
                key_on_ramp(machine, 3, 0x0c00 + 0x300 * v, 0xc080, v, kSample + 0x100 * v);
            m.write16(0x1f801d94, c.noise);
            m.write16(0x1f801d90, c.modulation);
        };
        Machine whole;
        set_up(whole);
        ASSERT_TRUE(whole.console.spu.mix(384 * 88200));
        whole.console.spu.drain();
        Machine single;
        set_up(single);
        auto stepped = play(single, 88200, 1);
        ASSERT_EQ(whole.answers.samples.size(), 88200u * 2) << c.name;
        EXPECT_EQ(whole.answers.samples, stepped) << c.name;
    }
}

TEST(SpuMixer, StopEndsAtTheNextSample)
{
    Machine machine;
    key_on_ramp(machine, 3);
    ASSERT_TRUE(machine.console.spu.mix(384 * 10));
    machine.console.stop();
    // The stop takes effect before another sample is made, so the count stays at the ten from the
    // call above.
    EXPECT_FALSE(machine.console.spu.mix(384));
    EXPECT_EQ(machine.console.spu.sample_count(), 10u);
}

TEST(SpuReverb, OffLeavesSoundRamAloneOnMakesItsEcho)
{
    for (bool work_area : {false, true}) {
        Machine machine;
        key_on_ramp(machine, 3, 0x1000, 0xc080);
        auto &m = machine.console.memory;
        m.write16(0x1f801d98, 1);
        for (uint32_t reg = 0x1f801dc0; reg < 0x1f801e00; reg += 2)
            m.write16(reg, 0x2000);
        if (work_area)
            m.write16(0x1f801da2, 0xe000);
        // Copied after the block and registers are written, so a difference can only come from
        // mixing.
        std::vector<uint8_t> before(machine.console.spu.sound_ram(), machine.console.spu.sound_ram() + 0x80000);
        machine.console.spu.mix(384 * 1000);
        bool same = memcmp(before.data(), machine.console.spu.sound_ram(), before.size()) == 0;
        EXPECT_EQ(same, !work_area) << (work_area ? "with" : "without") << " a work area";
    }
}

// One reverb step worked by hand. Work area at word 0x20000 (C = S); the
// left send 16384 enters the input filter at its last tap: 1283 x 16384
// >> 8 >> 8 = 320, x 0x4000 >> 15 = 160.
TEST(SpuReverb, OneStepByHand)
{
    std::vector<uint8_t> ram(0x80000, 0);
    // Reads a 16-bit word of sound RAM, low byte first; `set` stores the same way.
    auto word = [&](uint32_t index) -> int16_t {
        return static_cast<int16_t>(ram[2 * index] | ram[2 * index + 1] << 8);
    };
    auto set = [&](uint32_t index, int16_t value) {
        ram[2 * index] = static_cast<uint8_t>(value);
        ram[2 * index + 1] = static_cast<uint8_t>(value >> 8);
    };
    constexpr uint32_t C = 0x20000;
    Reverb reverb;
    // 0x8000 x 8 is byte 0x40000, which is word 0x20000.
    reverb.write_work_area(0x8000);
    ASSERT_EQ(reverb.current(), C);
    reverb.set_output_volume(0, 0x4000);
    reverb.set_output_volume(1, 0x4000);
    reverb.write_register(0xfc, 0x4000);  // input volume
    reverb.write_register(0xc4, 0x4000);  // IIR alpha
    // Offset registers count in 4 words: 0x10 is 64 words on from C.
    reverb.write_register(0xd4, 0x10);    // A0 writes at C + 64 + 1
    reverb.write_register(0xd8, 0x10);    // X0 reads C + 64
    reverb.write_register(0xc6, 0x4000);
    reverb.write_register(0xc0, 0x08);  // feedback offset
    reverb.write_register(0xf4, 0x20);  // at C + 128; F0 reads C + 4 x (0x20 - 8) = C + 96
    reverb.write_register(0xf8, 0x30);  // at C + 192; G0 reads C + 192
    reverb.write_register(0xd0, 0x2000);
    set(C + 64, 1000);
    set(C + 96, -2000);

    int64_t left = 0, right = 0;
    reverb.process(ram.data(), 16384, 0, true, left, right);
    // A0 = (160 x 0x4000 >> 15) + (get(d4) = 1000) x (0x8000 - 0x4000) >> 15 = 80 + 500.
    EXPECT_EQ(word(C + 65), 580);
    // X0 = 1000 x 0x4000 >> 15 = 500; F0 = -2000;
    // f4 = 500 - (-2000 x 0x2000 >> 15) = 1000.
    EXPECT_EQ(word(C + 128), 1000);
    // f8 = (500 x 0x2000 >> 15) - (-2000 x (0x2000 ^ 0xffff8000) >> 15) - 0 = 125 - 1500.
    EXPECT_EQ(word(C + 192), -1375);
    // Output (1000 - 1375) / 3 = -125 at volume 0x4000 >> 14: -125; through the
    // output filter's last tap: -125 x 1283 >> 8 = -627, >> 7 = -5.
    EXPECT_EQ(left, -5);
    // Only left-side registers were set and the right send is 0.
    EXPECT_EQ(right, 0);
    // Each step moves the area on by one word, so the 580 stored at C + 65 is what offset 0x10
    // reads next time.
    EXPECT_EQ(reverb.current(), C + 1);
}

}  // namespace
