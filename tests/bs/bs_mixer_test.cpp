// The four-voice mixer: how a voice steps through its bytes, loops and
// stops, its level and side, and the mix of one tick.
#include <gtest/gtest.h>

#include <algorithm>

#include "bs_sound_player.h"
#include "bs_test_support.h"

namespace {

using namespace zb::fixtures::bs;
using zb::bs::LChannel;
using zb::bs::LoadResult;
using zb::bs::LSoundPlayer;
using zb::test::LoadedTune;

// A channel over the bytes 0, 1, 2, ... at one byte per output sample.
struct CountingChannel {
    explicit CountingChannel(uint32_t size, uint32_t repeat_start = 0, uint32_t repeat_length = 0) : bytes(size)
    {
        for (uint32_t i = 0; i < size; ++i)
            bytes[i] = static_cast<uint8_t>(i);
        channel.SetPlayBuffer(bytes.data(), size, repeat_start, repeat_length);
        channel.volume = 64;
        channel.SetFrequency(44100);
        channel.active = true;
    }
    // The next n bytes on the first side; -1 where the voice is silent.
    std::vector<int> next(int n)
    {
        std::vector<int> out;
        for (int i = 0; i < n; ++i) {
            uint8_t first, second;
            bool sounding = channel.active && !channel.silent;
            channel.GetNextBytes(first, second);
            out.push_back(sounding ? first : -1);
        }
        return out;
    }
    std::vector<uint8_t> bytes;
    LChannel channel;
};

TEST(BsMixer, PlaysOnceOrLoopsByTheRepeatLength)
{
    CountingChannel once(8, 4, 2);
    EXPECT_EQ(once.next(10), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, -1, -1})) << "a one-word repeat plays once";
    CountingChannel loop(8, 2, 4);
    EXPECT_EQ(loop.next(10), (std::vector<int>{0, 1, 2, 3, 4, 5, 2, 3, 4, 5})) << "loops from 2 to 2 + 4";
}

// Fault: a loop that ended past its sample went on reading the bytes behind
// the sample, and a loop that started past it read wherever it pointed.
TEST(BsMixer, ALoopEndsWhereItsSampleEnds)
{
    CountingChannel long_loop(8, 4, 100);
    EXPECT_EQ(long_loop.next(10), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 4, 5}));
    CountingChannel outside(8, 20, 8);
    EXPECT_EQ(outside.next(10), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, -1, -1}));
    CountingChannel empty(0, 0, 8);
    EXPECT_EQ(empty.next(2), (std::vector<int>{128, -1})) << "an empty sample sounds nothing";
}

// Fault: positions and lengths were 16-bit, so a sample of more than 65535
// bytes wrapped back to its start.
TEST(BsMixer, PlaysSamplesLongerThan65535Bytes)
{
    CountingChannel big(131070);
    big.next(131069);
    EXPECT_TRUE(big.channel.active);
    EXPECT_EQ(big.channel.position, 131069u);
    EXPECT_EQ(big.next(2), (std::vector<int>{static_cast<int>(131069 & 0xFF), -1}));
}

TEST(BsMixer, ScalesByVolumeAroundTheCentre)
{
    const struct {
        int volume;
        uint8_t in, out;
    } cases[] = {{64, 0, 0}, {64, 255, 255}, {64, 200, 200}, {32, 0, 64}, {32, 255, 191}, {32, 200, 164}, {0, 17, 128}};
    for (const auto &c : cases) {
        CountingChannel channel(1);
        channel.bytes[0] = c.in;
        channel.channel.volume = static_cast<uint8_t>(c.volume);
        EXPECT_EQ(channel.next(1)[0], c.out) << "byte " << int(c.in) << " at volume " << c.volume;
    }
}

TEST(BsMixer, StepsThroughTheBytesAtTheVoiceFrequency)
{
    CountingChannel half(64);
    half.channel.SetFrequency(22050);
    EXPECT_EQ(half.next(8), (std::vector<int>{0, 0, 1, 1, 2, 2, 3, 3}));
    CountingChannel c1(256);
    c1.channel.SetFrequency(3546895 / 856);  // note 1: 4143 Hz
    c1.next(1060);
    EXPECT_EQ(c1.channel.position, 99u) << "one byte about every 10.6 samples";
    CountingChannel fast(256);
    fast.channel.SetFrequency(65535);
    EXPECT_EQ(fast.next(4), (std::vector<int>{0, 1, 2, 3})) << "at most one byte per output sample";
}

// Fault: a frequency of 0 (a note beyond the period table, a period bent
// below 0) played the voice at 1 Hz, holding one sample byte as an offset.
TEST(BsMixer, AFrequencyOfZeroSilencesTheVoiceUntilTheNext)
{
    CountingChannel c(64);
    c.bytes.assign(64, 250);
    c.channel.SetFrequency(0);
    EXPECT_EQ(c.next(3), (std::vector<int>{-1, -1, -1}));
    uint8_t first, second;
    c.channel.GetNextBytes(first, second);
    EXPECT_EQ(first, 128);
    c.channel.SetFrequency(-20);
    c.channel.GetNextBytes(first, second);
    EXPECT_EQ(first, 128);
    c.channel.SetFrequency(44100);
    EXPECT_EQ(c.next(2), (std::vector<int>{250, 250}));
}

TEST(BsMixer, AWindowReplacesThePositionsItCovers)
{
    CountingChannel c(64, 0, 64);
    std::vector<uint8_t> window(32, 200);
    c.channel.Update(window.data(), 0, 32);
    std::vector<int> out = c.next(64);
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 32, [](int b) { return b == 200; }));
    EXPECT_EQ(out[32], 32);
    EXPECT_EQ(out[63], 63);
    c.channel.SetPlayBuffer(c.bytes.data(), 64, 0, 64);
    EXPECT_EQ(c.next(1)[0], 0) << "a new buffer drops the window";
}

// The mixer over a tune with two instruments: one voice full, one half.
class BsMix : public ::testing::Test {
protected:
    static Tune tune()
    {
        Tune tune;
        tune.steps = {Step{Position{1}}};
        tune.patterns.resize(1);
        tune.instruments[0].sample.assign(64, 127);
        tune.instruments[0].repeat_words = 32;
        tune.instruments[1].sample.assign(64, -128);
        tune.instruments[1].repeat_words = 32;
        return tune;
    }
    void SetUp() override { ASSERT_EQ(t.module.Init(), LoadResult::Loaded); }
    LoadedTune t{tune()};
};

TEST_F(BsMix, SilenceIsTheCentre)
{
    LSoundPlayer mixer(t.module, true);
    std::span<const uint8_t> tick = mixer.Mix();
    ASSERT_EQ(tick.size(), 1764u);
    EXPECT_TRUE(std::all_of(tick.begin(), tick.end(), [](uint8_t b) { return b == 128; }));
}

TEST_F(BsMix, OneFullVoiceReachesHalfRangeOnItsSide)
{
    LSoundPlayer mixer(t.module, true);
    const int pans[4] = {-1, 1, 1, -1};
    for (int v = 0; v < 4; ++v)
        mixer.SetPan(v, pans[v]);
    ASSERT_TRUE(mixer.Play(0, 1, 8000, 64));   // left: 255 on every byte
    ASSERT_TRUE(mixer.Play(1, 2, 8000, 100));  // right: 0, volume capped at 64
    EXPECT_EQ(mixer.channel(1).volume, 64);
    std::span<const uint8_t> tick = mixer.Mix();
    EXPECT_EQ(tick[0], 128 + 127 / 4);
    EXPECT_EQ(tick[1], 128 - 128 / 4);
    ASSERT_TRUE(mixer.Play(3, 1, 8000, 64));
    tick = mixer.Mix();
    EXPECT_EQ(tick[0], 128 + 254 / 4) << "two voices on the left";

    LSoundPlayer mono(t.module, false);
    mono.SetPan(1, 1);
    mono.Play(1, 2, 8000, 64);
    std::span<const uint8_t> mono_tick = mono.Mix();
    ASSERT_EQ(mono_tick.size(), 882u);
    EXPECT_EQ(mono_tick[0], 128 - 128 / 4) << "mono puts every voice on the one side";
}

TEST_F(BsMix, VoiceOperationsIgnoreVoicesAndInstrumentsOutside)
{
    LSoundPlayer mixer(t.module, true);
    EXPECT_FALSE(mixer.Play(4, 1, 8000, 64));
    EXPECT_FALSE(mixer.Play(-1, 1, 8000, 64));
    EXPECT_FALSE(mixer.Play(0, 0, 8000, 64));
    EXPECT_FALSE(mixer.Play(0, 16, 8000, 64));
    EXPECT_FALSE(mixer.SetVolume(4, 1));
    EXPECT_FALSE(mixer.SetFrequency(4, 1));
    EXPECT_FALSE(mixer.Stop(4));
    EXPECT_FALSE(mixer.SetPan(4, 1));
    EXPECT_FALSE(mixer.Update(4, nullptr, 0, 0));
    EXPECT_FALSE(mixer.channel(0).active);
}

}  // namespace
