// The players: register frames through the chip (timing, end, loop, YM2
// drums, YM5/YM6 effects), MIX1 blocks, the tracker, and seeking.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "support/audio.h"
#include "ym_song_support.h"

namespace zb::ym::test {
namespace {

namespace fx = fixtures::ym;

constexpr size_t kPeriod = 882;  // samples of one frame at 50 Hz

fx::Ym5Tune ym6_of(std::vector<Frame> frames)
{
    fx::Ym5Tune tune;
    tune.magic = "YM6!";
    tune.frames = std::move(frames);
    return tune;
}

bool all_zero(const std::vector<int16_t> &samples)
{
    return std::all_of(samples.begin(), samples.end(), [](int16_t s) { return s == 0; });
}

TEST_F(SongTest, AFramePlaysBeforeTheSamplesThatCompleteItsPeriod)
{
    std::vector<Frame> frames = repeat(fx::tone_frame(284), 4);
    for (size_t j = 0; j < frames.size(); ++j)
        frames[j][0] = static_cast<uint8_t>(10 + j);
    Song song = load(fx::ym5(ym6_of(frames)));
    render(song.get(), kPeriod - 1);
    EXPECT_EQ(song->current_frame, 0);
    render(song.get(), 1);
    EXPECT_EQ(song->current_frame, 1) << "the sample that completes the period brings frame 0";
    EXPECT_EQ(YmSong_ReadRegister(song.get(), 0), 10);
    render(song.get(), kPeriod);
    EXPECT_EQ(song->current_frame, 2);
    EXPECT_EQ(YmSong_ReadRegister(song.get(), 0), 11);
    render(song.get(), 2 * kPeriod);
    EXPECT_EQ(song->current_frame, 4);
    EXPECT_EQ(YmSong_ReadRegister(song.get(), 0), 13);
}

TEST_F(SongTest, ATuneEndsOnceOrLoopsWithoutAGap)
{
    Song song = load(fx::ym5(ym6_of(repeat(fx::tone_frame(100), 2))));
    bool playing = false;
    std::vector<int16_t> out = render(song.get(), 3 * kPeriod, &playing);
    EXPECT_TRUE(playing) << "the call that reaches the end still plays";
    EXPECT_TRUE(song->over);
    out = render(song.get(), 100, &playing);
    EXPECT_FALSE(playing);
    EXPECT_TRUE(all_zero(out));

    fx::Ym5Tune looping = ym6_of({fx::tone_frame(100), fx::tone_frame(200), fx::tone_frame(300)});
    looping.loop_frame = 1;
    song = load(fx::ym5(looping));
    YmSong_SetLoop(song.get(), true);
    render(song.get(), 4 * kPeriod);
    EXPECT_FALSE(song->over);
    EXPECT_EQ(song->current_frame, 2) << "frame 3 is the loop frame 1";
    EXPECT_EQ(YmSong_ReadRegister(song.get(), 0), 200);
}

TEST_F(SongTest, AToneComesOutAtItsPitch)
{
    // clock / (16 P): 440.14 Hz at 2 MHz with P = 284.
    Song song = load(fx::ym5(ym6_of(repeat(fx::tone_frame(284), 60))));
    std::vector<int16_t> out = render(song.get(), 44100);
    std::vector<double> signal(out.begin() + 4410, out.end());
    EXPECT_NEAR(zb::test::dominant_frequency(signal, 44100), 2000000.0 / (16 * 284), 0.5);
}

TEST_F(SongTest, AnEnvelopeByteOf0xFFLeavesTheEnvelopeRunning)
{
    Frame start = fx::tone_frame(1);
    start[8] = 0x10;  // voice A follows the envelope
    start[11] = 200;
    start[13] = 0x0E;
    Frame hold = start;
    hold[13] = 0xFF;
    Frame restart = start;
    Song holding = load(fx::ym5(ym6_of({start, hold, hold})));
    Song restarting = load(fx::ym5(ym6_of({start, restart, restart})));
    std::vector<int16_t> a = render(holding.get(), 3 * kPeriod);
    std::vector<int16_t> b = render(restarting.get(), 3 * kPeriod);
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + kPeriod, b.begin()));
    EXPECT_FALSE(std::equal(a.begin() + kPeriod, a.end(), b.begin() + kPeriod)) << "a restart would show";
}

TEST_F(SongTest, Ym2ForcesItsEnvelopeAndSilencesVoiceCForDrums)
{
    Frame frame = fx::tone_frame(284);
    frame[7] = 0x38;
    frame[11] = 77;
    frame[12] = 100;
    frame[13] = 3;
    frame[10] = 0x85;  // drum 5 on voice C...
    Frame no_timer = frame;
    no_timer[12] = 0;  // ...without a timer: no drum starts
    Song song = load(fx::register_dump("YM2!", {frame}));
    render(song.get(), kPeriod);
    EXPECT_EQ(YmSong_ReadRegister(song.get(), 11), 77);
    EXPECT_EQ(YmSong_ReadRegister(song.get(), 12), 0);
    EXPECT_EQ(YmSong_ReadRegister(song.get(), 13), 10);
    EXPECT_EQ(YmSong_ReadRegister(song.get(), 7), 0x38 | 0x24);

    Song drum = load(fx::register_dump("YM2!", repeat(frame, 10)));
    Song no_drum = load(fx::register_dump("YM2!", repeat(no_timer, 10)));
    EXPECT_NE(render(drum.get(), 4000), render(no_drum.get(), 4000)) << "drum 5 plays";
}

// A YM2 frame may name drums 40 to 127; only 40 exist, so those are ignored.
TEST_F(SongTest, Ym2DrumNumberAbove39IsIgnored)
{
    Frame frame = fx::tone_frame(284);
    frame[10] = 0x80 | 100;
    frame[12] = 20;
    Frame no_timer = frame;
    no_timer[12] = 0;
    Song song = load(fx::register_dump("YM2!", repeat(frame, 10)));
    Song reference = load(fx::register_dump("YM2!", repeat(no_timer, 10)));
    EXPECT_EQ(render(song.get(), 8000), render(reference.get(), 8000));
}

// A YM6 digidrum on voice A: code 0x40 | voice 1 in byte 3, the drum number
// and the prescaler in byte 8, the timer count in byte 15.
Frame ym6_drum_frame(uint8_t drum, uint8_t prescaler_index, uint8_t count)
{
    Frame frame{};
    frame[7] = 0x3F;
    frame[13] = 0xFF;
    frame[3] = 0x40 | 0x10;
    frame[8] = static_cast<uint8_t>(prescaler_index << 5 | drum);
    frame[15] = count;
    return frame;
}

// The same frames without the effect: byte 8 still sets voice A's volume.
std::vector<Frame> without_effect(std::vector<Frame> frames)
{
    for (Frame &frame : frames)
        frame[3] = 0;
    return frames;
}

TEST_F(SongTest, DigidrumsPastTheTableOrEmptyNeverStart)
{
    fx::Ym5Tune tune = ym6_of({});
    tune.drums = {Bytes(500, 255), {}};
    for (uint8_t drum : {2, 1, 0}) {
        SCOPED_TRACE(int(drum));
        tune.frames = repeat(ym6_drum_frame(drum, 4, 40), 4);
        Song song = load(fx::ym5(tune));
        fx::Ym5Tune plain = tune;
        plain.frames = without_effect(tune.frames);
        bool same = render(song.get(), 4 * kPeriod) == render(load(fx::ym5(plain)).get(), 4 * kPeriod);
        EXPECT_EQ(same, drum != 0) << "only drum 0 exists and has bytes";
    }

    tune.magic = "YM5!";  // YM5: drum number past drum_count
    Frame ym5_frame = ym6_drum_frame(5, 4, 40);
    ym5_frame[3] = 0x10;
    tune.frames = repeat(ym5_frame, 4);
    fx::Ym5Tune plain = tune;
    plain.frames = without_effect(tune.frames);
    EXPECT_EQ(render(load(fx::ym5(tune)).get(), 4 * kPeriod), render(load(fx::ym5(plain)).get(), 4 * kPeriod));
}

// A timer of 614400 Hz (prescaler 4, count 1): the drum's step of
// frequency x 32768 / 44100 needs more than 32 bits on the way.
TEST_F(SongTest, DrumStepAbove65535HzIsComputedIn64Bits)
{
    Bytes drum(2000, 255);
    std::fill(drum.begin() + 1900, drum.end(), 0);  // the level falls to 0 near the end
    fx::Ym5Tune tune = ym6_of(repeat(ym6_drum_frame(0, 1, 1), 2));
    tune.drums = {drum};
    Song song = load(fx::ym5(tune));
    std::vector<int16_t> out = render(song.get(), kPeriod);
    auto fall = std::find_if(out.begin() + 2, out.end(), [](int16_t s) { return s < 0; });
    double expected = 1900.0 * 44100 / 614400;  // 136.4 samples
    EXPECT_NEAR(double(fall - out.begin()), expected, 4.0);
}

TEST_F(SongTest, SidEffectSquaresTheVolumeAtHalfTheTimerRate)
{
    // Voice A held high (period 1) with SID at 2457600 / (50 x 149) Hz; the
    // volume toggles at that rate, so the square's pitch is half of it.
    Frame frame = fx::tone_frame(1);
    frame[1] = 0x10;
    frame[6] = 4 << 5;
    frame[14] = 149;
    Song song = load(fx::ym5(ym6_of(repeat(frame, 60))));
    std::vector<int16_t> out = render(song.get(), 44100);
    double timer = 2457600 / (50 * 149);  // whole Hz
    EXPECT_NEAR(zb::test::dominant_frequency(std::vector<double>(out.begin() + 4410, out.end()), 44100), timer / 2,
                1.0);

    frame[6] = 0;  // prescaler 0: the timer is stopped, no effect
    Frame plain = fx::tone_frame(1);
    plain[6] = 0;
    EXPECT_EQ(render(load(fx::ym5(ym6_of(repeat(frame, 4)))).get(), 3000),
              render(load(fx::ym5(ym6_of(repeat(plain, 4)))).get(), 3000));
}

// MIX1

fx::MixTune ramp_mix(std::vector<fx::MixBlock> blocks)
{
    fx::MixTune tune;
    for (int i = 0; i < 100; ++i)
        tune.samples.push_back(static_cast<uint8_t>(i - 50));
    tune.blocks = std::move(blocks);
    return tune;
}

TEST_F(SongTest, MixPlaysItsBlocksAtTheirRates)
{
    Song song = load(fx::mix1(ramp_mix({{10, 5, 3, 44100}, {0, 4, 1, 22050}})));
    bool playing = false;
    std::vector<int16_t> out = render(song.get(), 24, &playing);
    EXPECT_TRUE(playing);
    std::vector<int16_t> expected;
    for (int repeat = 0; repeat < 3; ++repeat)  // 44100 Hz: input x 256, three times
        for (int i = 10; i < 15; ++i)
            expected.push_back(static_cast<int16_t>((i - 50) * 256));
    // 22050 Hz: halfway points joined linearly, the block's last sample alone.
    for (int i = 0; i < 4; ++i) {
        expected.push_back(static_cast<int16_t>((i - 50) * 256));
        expected.push_back(static_cast<int16_t>(i < 3 ? (i - 50) * 256 + 128 : (i - 50) * 256));
    }
    expected.push_back(0);
    EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + 24), expected);
    EXPECT_TRUE(song->over);
    render(song.get(), 10, &playing);
    EXPECT_FALSE(playing);
}

TEST_F(SongTest, MixWithoutPlayableBlocksIsOverAtOnce)
{
    const fx::MixTune tunes[] = {
        ramp_mix({}), ramp_mix({{0, 0, 1, 44100}, {0, 10, 1, 10}}),  // no samples; a step of 0
    };
    for (const fx::MixTune &tune : tunes) {
        for (bool loop : {false, true}) {
            Song song = load(fx::mix1(tune));
            YmSong_SetLoop(song.get(), loop);
            bool playing = true;
            EXPECT_TRUE(all_zero(render(song.get(), 1000, &playing)));
            EXPECT_TRUE(song->over);
            render(song.get(), 10, &playing);
            EXPECT_FALSE(playing);
        }
    }
    // Unplayable blocks between others are skipped.
    Song song = load(fx::mix1(ramp_mix({{0, 0, 1, 44100}, {60, 2, 1, 44100}, {0, 5, 1, 5}})));
    std::vector<int16_t> out = render(song.get(), 4);
    EXPECT_EQ(out, (std::vector<int16_t>{10 * 256, 11 * 256, 0, 0}));
}

// A block of more than 2^20 samples: its end of length x 4096 used to wrap
// in 32 bits and cut the block short.
TEST_F(SongTest, MixPositionsPast32BitsStayInTheBlock)
{
    fx::MixTune tune;
    tune.samples.resize((1u << 20) + 10);
    for (size_t i = 0; i < tune.samples.size(); ++i)
        tune.samples[i] = static_cast<uint8_t>(i % 64);
    tune.blocks = {{0, uint32_t(tune.samples.size()), 1, 44100}};
    Song song = load(fx::mix1(tune));
    std::vector<int16_t> out = render(song.get(), 20);
    EXPECT_FALSE(song->over);
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(out[i], (i % 64) * 256) << i;
}

// Tracker: the voices' mix, before the DC remover, carries the worked values.

std::vector<int16_t> mix(YmSong *song, size_t n)
{
    std::vector<int16_t> out(n);
    song->tracker_mix(out.data(), n);
    return out;
}

fx::TrackerTune one_voice(std::vector<fx::TrackerSample> samples, std::vector<fx::TrackerLine> lines)
{
    fx::TrackerTune tune;
    tune.samples = std::move(samples);
    for (const fx::TrackerLine &line : lines)
        tune.frames.push_back({line});
    return tune;
}

TEST_F(SongTest, TrackerVolumeTableAndLines)
{
    // One voice at volume 63 on value 255: (63 x 127 x 256) / 64 = 32004.
    Song song = load(
        fx::ymt(one_voice({{Bytes(2000, 255)}}, {{0, 0x40 | 63, 1000}, {0xFF, 0, 1000}, {0, 63, 0}, {0, 63, 1000}})));
    std::vector<int16_t> out = mix(song.get(), 3 * kPeriod);
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + kPeriod, [](int16_t s) { return s == 32004; }));
    EXPECT_TRUE(all_zero({out.begin() + kPeriod, out.end()})) << "volume 0, then frequency 0";
    EXPECT_EQ(song->tracker.volume_table[1][0], -512);

    fx::TrackerTune two = one_voice({{Bytes(10, 255)}}, {{0, 63, 1000}});
    two.voice_count = 2;
    EXPECT_EQ(load(fx::ymt(two))->tracker.volume_table[63][255], 63 * 127 * 128 / 64);
}

// How many output samples a 441-byte sample lasts at 11025 Hz (a step of
// a quarter sample) with this frequency shift.
size_t samples_heard(bool ymt2, uint32_t shift)
{
    fx::TrackerTune tune =
        one_voice({{Bytes(441, 255)}}, {{0, 63, 11025}, {0xFF, 63, 11025}, {0xFF, 63, 11025}, {0xFF, 63, 11025}});
    tune.ymt2 = ymt2;
    tune.attributes = shift << 28;
    Bytes bytes = fx::ymt(tune);
    Song song(YmSong_Create());
    EXPECT_TRUE(YmSong_LoadMemory(song.get(), bytes.data(), bytes.size()));
    std::vector<int16_t> out = mix(song.get(), 3 * kPeriod);
    return static_cast<size_t>(std::find(out.begin(), out.end(), 0) - out.begin());
}

TEST_F(SongTest, TrackerFrequencyShiftSpeedsSamplesUp)
{
    EXPECT_EQ(samples_heard(false, 0), 1764u);
    EXPECT_EQ(samples_heard(true, 1), 882u);
    EXPECT_EQ(samples_heard(true, 2), 441u);
}

TEST_F(SongTest, TrackerSamplesThatEndStopTheirVoice)
{
    // A non-looping sample ends within frame 0 and stays silent through a
    // line that keeps it (0xFF).
    Song song = load(fx::ymt(one_voice({{Bytes(100, 255)}}, {{0, 63, 44100}, {0xFF, 63, 44100}, {0, 63, 44100}})));
    std::vector<int16_t> out = mix(song.get(), 2 * kPeriod);
    EXPECT_EQ(std::count(out.begin(), out.end(), 32004), 100);
}

TEST_F(SongTest, TrackerLoopOfLengthZeroStopsTheVoice)
{
    fx::TrackerTune tune = one_voice({{Bytes(10, 255), 0}}, {{0, 0x40 | 63, 44100}, {0xFF, 0x40 | 63, 44100}});
    tune.ymt2 = true;
    Song song = load(fx::ymt(tune));
    std::vector<int16_t> out = mix(song.get(), kPeriod);
    EXPECT_EQ(std::count(out.begin(), out.end(), 32004), 10);
}

TEST_F(SongTest, TrackerStepLargerThanTheLoopWraps)
{
    // Three samples per output sample over a loop of one byte: every output
    // sample after the first three stays in the loop (value 255).
    Bytes bytes = {128, 128, 128, 128, 255};
    fx::TrackerTune tune = one_voice({{bytes, 1}}, {{0, 0x40 | 63, 60000}, {0xFF, 0x40 | 63, 60000}});
    tune.ymt2 = true;
    tune.attributes = 1u << 28;  // 120000 Hz
    Song song = load(fx::ymt(tune));
    std::vector<int16_t> out = mix(song.get(), kPeriod);
    EXPECT_TRUE(std::all_of(out.begin() + 3, out.end(), [](int16_t s) { return s == 32004; }));
}

// The highest shift and frequency give a step of about 2^41: it used to
// overflow a 32-bit position.
TEST_F(SongTest, TrackerHugeStepsStayInTheSample)
{
    for (bool looping : {false, true}) {
        fx::TrackerTune tune = one_voice({{Bytes(300, 255), 7}}, {{0, uint8_t((looping ? 0x40 : 0) | 63), 65535},
                                                                  {0xFF, uint8_t((looping ? 0x40 : 0) | 63), 65535}});
        tune.ymt2 = true;
        tune.attributes = 0xFu << 28;
        Song song = load(fx::ymt(tune));
        std::vector<int16_t> out = mix(song.get(), kPeriod);
        size_t heard = static_cast<size_t>(std::count(out.begin(), out.end(), 32004));
        EXPECT_EQ(heard, looping ? kPeriod : 1u);
    }
}

TEST_F(SongTest, TrackerSampleNumberPastTheTableOrEmptyIsSilent)
{
    Song song = load(fx::ymt(one_voice({{Bytes(1000, 255)}, {}}, {{1, 63, 1000}, {7, 63, 1000}, {0, 63, 1000}})));
    std::vector<int16_t> out = render(song.get(), 2 * kPeriod);
    EXPECT_TRUE(all_zero(out));
}

TEST_F(SongTest, TrackerWrapsToFrameZeroAndEnds)
{
    Song song = load(fx::ymt(one_voice({{Bytes(100000, 255)}}, {{0, 63, 100}, {0xFF, 63, 100}, {0xFF, 63, 100}})));
    bool playing = false;
    render(song.get(), 2 * kPeriod, &playing);
    EXPECT_TRUE(playing);
    std::vector<int16_t> out = render(song.get(), 2 * kPeriod, &playing);
    EXPECT_TRUE(song->over) << "the third frame wraps to 0 and ends the tune";
    EXPECT_EQ(song->current_frame, 0);
    EXPECT_TRUE(all_zero(out));
    render(song.get(), 1, &playing);
    EXPECT_FALSE(playing);
}

// Fault: YMT2 samples hold 0 to 127 around a silence of 128, so three loud
// voices sat near -16000 for the whole tune, with a click from 0 at its
// start and thumps as voices started and stopped.
TEST_F(SongTest, TrackerOutputIsCentredOnZero)
{
    Bytes saw(32);
    for (size_t i = 0; i < saw.size(); ++i)
        saw[i] = static_cast<uint8_t>(i * 4);  // 7-bit, like a YMT2 tune's samples
    fx::TrackerTune tune;
    tune.ymt2 = true;
    tune.voice_count = 3;
    tune.samples = {{saw, 32}};
    tune.frames = {{{0, 0x40 | 63, 14080}, {0, 0x40 | 63, 17600}, {0, 0x40 | 63, 21120}}};
    for (int j = 0; j < 99; ++j)
        tune.frames.push_back({{0xFF, 0x40 | 63, 14080}, {0xFF, 0x40 | 63, 17600}, {0xFF, 0x40 | 63, 21120}});
    const Bytes bytes = fx::ymt(tune);
    auto mean = [](const std::vector<int16_t> &s, size_t from) {
        return std::accumulate(s.begin() + long(from), s.end(), 0.0) / double(s.size() - from);
    };
    EXPECT_LT(mean(mix(load(bytes).get(), 44100), 0), -10000) << "the mix itself sits far below zero";

    std::vector<int16_t> out = render(load(bytes).get(), 44100);
    EXPECT_LE(std::abs(out[0]), 4000) << "no click from the silence before the tune";
    EXPECT_NEAR(mean(out, 4410), 0, 200);
    EXPECT_GT(*std::max_element(out.begin(), out.end()), 5000) << "the voices still sound";
}

// Seeking

TEST_F(SongTest, SeekMovesWithinTheTuneAndRestartsPastIt)
{
    Song song = load(fx::ym5(ym6_of(repeat(fx::tone_frame(100), 500))));  // 10 s
    EXPECT_EQ(YmSong_Seek(song.get(), 2500), 2500u);
    EXPECT_EQ(song->current_frame, 125);
    EXPECT_EQ(YmSong_GetPosition(song.get()), 2500u);
    EXPECT_EQ(YmSong_Seek(song.get(), 10000), 0u) << "the end itself is past the tune";
    EXPECT_EQ(song->current_frame, 0);
    // 4294972 s x 1000 wraps 32 bits to 4704 ms, which lies inside the tune.
    EXPECT_EQ(YmSong_Seek(song.get(), uint64_t{4294972} * 1000), 0u);
    EXPECT_EQ(song->current_frame, 0);

    Song mix = load(fx::mix1(ramp_mix({{0, 5, 1, 44100}})));
    EXPECT_EQ(YmSong_Seek(mix.get(), 0), 0u);
    EXPECT_EQ(mix->mix.block, -1);
}

// Fault: a seek moved only the frame counter. A tune that writes its
// envelope shape once (every later frame says 0xFF, "no write") lost it, so
// voice A, on the envelope, went silent on the cleared shape for the rest of
// the tune. A seek now lands in the chip state of the whole render, forward
// or back, in both the YM2 path (fixed envelope) and the later kinds.
TEST_F(SongTest, SeekPlaysWhatTheWholeRenderPlaysFromThere)
{
    std::vector<Frame> frames = repeat(fx::tone_frame(300), 150);  // 3 s
    frames[0][8] = 0x10;                                           // voice A on the envelope
    frames[0][11] = 0x40;
    frames[0][13] = 10;  // a triangle, written once
    frames[40][6] = 7;   // a register written once, well before the target
    const struct {
        const char *kind;
        Bytes file;
    } tunes[] = {{"YM6", fx::ym5(ym6_of(frames))}, {"YM2", fx::register_dump("YM2!", frames)}};
    for (const auto &tune : tunes) {
        SCOPED_TRACE(tune.kind);
        std::vector<int16_t> whole = render(load(tune.file).get(), 3 * 44100);
        ASSERT_GT(*std::max_element(whole.begin() + 2 * 44100, whole.end()), 1000) << "the envelope voice sounds";
        Song song = load(tune.file);
        render(song.get(), 44100 + 123);
        for (uint64_t ms : {2000, 1000}) {
            ASSERT_EQ(YmSong_Seek(song.get(), ms), ms);
            std::vector<int16_t> sought = render(song.get(), 44100);
            EXPECT_TRUE(std::equal(sought.begin(), sought.end(), whole.begin() + long(ms * 44100 / 1000))) << ms;
        }
    }
}

TEST_F(SongTest, SeekAfterTheEndPlaysAgain)
{
    Song song = load(fx::ym5(ym6_of(repeat(fx::tone_frame(100), 100))));  // 2 s
    render(song.get(), 3 * 44100);
    bool playing = true;
    render(song.get(), 10, &playing);
    ASSERT_FALSE(playing);
    EXPECT_EQ(YmSong_Seek(song.get(), 1000), 1000u);
    EXPECT_FALSE(all_zero(render(song.get(), 4410, &playing)));
    EXPECT_TRUE(playing);

    Song tracker = load(fx::ymt(one_voice({{Bytes(1000, 255)}}, {{0, 0x40 | 63, 1000}, {0, 0x40 | 63, 1000}})));
    render(tracker.get(), 3 * kPeriod, &playing);
    ASSERT_TRUE(tracker->over);
    YmSong_Seek(tracker.get(), 0);
    render(tracker.get(), 100, &playing);
    EXPECT_TRUE(playing);
}

}  // namespace
}  // namespace zb::ym::test
