// Soundmon tunes end to end: the ZB_BS bridge with the build's ZB_BS.bin,
// through zbplay and through the player stand-in's streams.
#include <gtest/gtest.h>

#include <cmath>

#include "fixtures/bs_fixture.h"
#include "host/plugin_set.h"
#include "host/stream.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "support/audio.h"
#include "support/corpus.h"
#include "support/run.h"
#include "support/test_paths.h"
#include "support/watchdog.h"

namespace {

using namespace zb::fixtures::bs;
using zb::fixtures::Bytes;

// One 50 Hz tick at 44100 Hz is 882 frames, so 5 ticks are 100 ms and 96 ticks are 1920 ms.
constexpr uint32_t kTickFrames = 882;
// The inner division is between integers, giving 8287 and then 258.97 Hz; the dropped fraction is
// far below the 0.5 % tolerance used on the pitch.
constexpr double kNote13Hz = (3546895 / 428) / 32.0;  // period 428 through a 32-byte cycle: 259 Hz

std::string write(const std::string &name, const Bytes &bytes)
{
    std::string path = zb::test::scratch_dir() + "/" + name;
    zb::fixtures::write_file(path, bytes);
    return path;
}

// zbplay's output for a file, or an empty Wav when it failed.
zb::test::Wav play(const std::string &path)
{
    // The WAV lands beside its input, so inputs with distinct names keep distinct outputs.
    std::string out = path + ".wav";
    zb::test::RunResult result = zb::test::run({zb::test::zbplay(), path, "-o", out, "-q"});
    // EXPECT rather than ASSERT, because a fatal assertion can only return from a void function; a
    // failed run still goes on to yield its Wav.
    EXPECT_EQ(result.exit_code, 0) << result.out;
    zb::test::Wav wav;
    EXPECT_TRUE(zb::test::read_wav(out, wav)) << path;
    return wav;
}

// Note 13 from a 32-byte cycle of a sine: a sample, or a synth wave.
Tune note_13(bool synth, Variant variant)
{
    Tune tune = one_note({13, 1}, looped_sine());
    tune.variant = variant;
    if (synth) {
        // Resetting the instrument drops the sample that one_note gave it, so the note can only
        // sound from the wave table.
        Instrument &in = tune.instruments[0];
        in = Instrument{};
        in.synth = true;
        in.wave_table = 0;
        // 16 words are 32 bytes, one sine cycle as in the sample, so the same period gives the
        // same pitch.
        in.wave_words = 16;
        std::vector<int8_t> two = sine_cycle(32);
        two.insert(two.end(), two.begin(), two.end());
        tune.synth_tables = {table_of(two)};
    }
    return tune;
}

TEST(BsZbplay, PlaysATuneAtItsPitchForItsLength)
{
    zb::test::Watchdog watchdog(60, "zbplay");
    const struct {
        const char *what;
        bool synth;
        Variant variant;
    } cases[] = {{"a sample", false, Variant::V3}, {"a synth wave", true, Variant::V3}};
    for (const auto &c : cases) {
        // Both cases share a file name; play has read the WAV into memory before the next case
        // writes again.
        zb::test::Wav wav = play(write("note13.bs", file(note_13(c.synth, c.variant))));
        ASSERT_EQ(wav.rate, 44100u) << c.what;
        ASSERT_EQ(wav.channels, 2u);
        EXPECT_EQ(wav.frames(), 96 * kTickFrames) << c.what << ": 1920 ms";
        std::vector<double> left = zb::test::channel(wav.samples, 2, 0);
        std::vector<double> right = zb::test::channel(wav.samples, 2, 1);
        EXPECT_EQ(zb::test::rms({left.begin(), left.begin() + 5 * kTickFrames}), 0) << "100 ms of silence first";
        // Leaving out the silent 5 ticks keeps them from pulling down the RMS and disturbing the
        // pitch measurement.
        std::vector<double> note(left.begin() + 5 * kTickFrames, left.end());
        EXPECT_NEAR(zb::test::dominant_frequency(note, 44100), kNote13Hz, kNote13Hz * 0.005) << c.what;
        // The peak of 7936 gives a sine an RMS of about 5600, so 4000 leaves margin yet catches a
        // much quieter voice.
        EXPECT_GT(zb::test::rms(note), 4000) << "voice 0 at full volume: a sine of 31 x 256";
        EXPECT_EQ(zb::test::rms(right), 0) << "voice 0 is on the left";
    }
}

TEST(BsZbplay, PlaysTheOlderVariantsAsTheirV3Form)
{
    zb::test::Watchdog watchdog(60, "zbplay");
    Tune tune = demo_tune();
    tune.steps.resize(6);
    for (Instrument &in : tune.instruments) {
        // Cleared before the V.3 file is written too, so both files hold the same music and the
        // samples can be compared exactly.
        in.fx_control = 0;  // what V.2 cannot hold
        in.mod = {};
    }
    zb::test::Wav v3 = play(write("v3.bs", file(tune)));
    tune.variant = Variant::V2;
    zb::test::Wav v2 = play(write("v2.bs", file(tune)));
    EXPECT_EQ(v2.samples, v3.samples) << "V.2";
    // Two failed plays would give equal, empty sample lists; this keeps them from passing as a
    // match.
    EXPECT_GT(v3.frames(), 0u);

    Tune sampled = note_13(false, Variant::V3);
    zb::test::Wav plain = play(write("plain.bs", file(sampled)));
    sampled.variant = Variant::Bpsm;
    zb::test::Wav bpsm = play(write("bpsm.bs", file(sampled)));
    EXPECT_EQ(bpsm.samples, plain.samples) << "BPSM";
}

// The player stand-in's streams over the build's plug-ins.
class BsStreams : public ::testing::Test {
protected:
    void SetUp() override
    {
        zb::platform::set_progdir(zb::test::progdir());
        std::string error;
        // A fatal failure here makes GoogleTest skip the test body, so the tests can use bridge_
        // without a null check.
        ASSERT_TRUE(plugins_.load(zb::test::plugin_dir(), zb::host::kDefaultHostVersion, error)) << error;
        bridge_ = plugins_.find("ZB_BS");
        ASSERT_NE(bridge_, nullptr);
    }
    void TearDown() override
    {
        // TearDown runs once the test body's streams are destroyed, so a process or module copy
        // still counted here was left behind by one of them.
        EXPECT_EQ(zb::platform::testing::live_processes(), 0u) << "every stream's process has ended";
        EXPECT_EQ(zb::platform::testing::module_copies(), 0u);
    }
    std::unique_ptr<zb::host::Stream> open(const std::string &path)
    {
        auto stream = std::make_unique<zb::host::Stream>(*bridge_);
        std::string error;
        EXPECT_TRUE(stream->open(path, 2, error)) << path << ": " << error;
        return stream;
    }
    // Every frame of a stream, at most `limit`.
    std::vector<int16_t> all_of(zb::host::Stream &stream, size_t limit = SIZE_MAX)
    {
        std::vector<int16_t> samples;
        // decode appends, and the samples are interleaved stereo, hence the halving to count
        // frames.
        while (samples.size() / 2 < limit && stream.decode(samples) > 0) {
        }
        return samples;
    }

    zb::host::PluginSet plugins_;
    const zb::host::Plugin *bridge_ = nullptr;
    zb::test::Watchdog watchdog_{120, "a ZB_BS stream"};
};

TEST_F(BsStreams, TwoStreamsAtOnceGiveWhatEachGivesAlone)
{
    std::string busy = write("demo.bs", file(demo_tune()));
    std::string note = write("note.bs", file(note_13(true, Variant::V3)));
    // The temporary stream dies at the end of this statement, so it is gone before the next one
    // opens.
    std::vector<int16_t> busy_alone = all_of(*open(busy));
    std::vector<int16_t> note_alone = all_of(*open(note));
    ASSERT_FALSE(busy_alone.empty());
    ASSERT_FALSE(note_alone.empty());

    auto first = open(busy);
    auto second = open(note);
    EXPECT_EQ(first->block().play_time_ms, busy_alone.size() / 2 * 1000 / 44100);
    std::vector<int16_t> busy_together, note_together;
    bool going = true;
    while (going) {
        going = first->decode(busy_together) > 0;
        // decode stands left of the || so that it runs even while the first stream is going; the
        // loop ends once neither delivers.
        going = second->decode(note_together) > 0 || going;
    }
    EXPECT_EQ(busy_together, busy_alone);
    EXPECT_EQ(note_together, note_alone);
}

TEST_F(BsStreams, PlaysEveryCorpusModuleForItsPlayTime)
{
    std::vector<std::string> files = zb::test::corpus_files("soundmon");
    ZB_REQUIRE_CORPUS(!files.empty(), "Soundmon files");
    for (const std::string &path : files) {
        std::vector<uint8_t> header;
        ASSERT_TRUE(zb::host::read_header(path, header));
        std::vector<zb::host::PluginSet::Candidate> players = plugins_.players_for(path, header);
        ASSERT_FALSE(players.empty()) << path;
        // open() goes straight to bridge_, so this is what checks that the player's own choice
        // would be the same plug-in.
        ASSERT_EQ(players.front().plugin, bridge_) << path;
        auto stream = open(path);
        uint32_t play_time_ms = stream->block().play_time_ms;
        // Counted on the fly: a whole tune would be minutes of samples.
        uint64_t frames = 0;
        double energy[2] = {0, 0};
        std::vector<int16_t> slice;
        // The cap of 20 minutes bounds a tune that never ends.
        while (frames < 44100 * 60 * 20 && stream->decode(slice) > 0) {
            for (size_t i = 0; i < slice.size(); ++i)
                energy[i % 2] += static_cast<double>(slice[i]) * slice[i];
            frames += slice.size() / 2;
            slice.clear();
        }
        if (play_time_ms) {
            // 44.1 frames a millisecond in integers: 1920 ms gives 84672. The 64-bit product
            // cannot overflow.
            EXPECT_EQ(frames, uint64_t{play_time_ms} * 441 / 10) << path << ": the dry run's length";
        }
        // Each side must sound by itself, so a lost channel fails. With no frames the quotient is
        // NaN, which fails the comparison as well.
        for (double side : energy)
            EXPECT_GT(std::sqrt(side / static_cast<double>(frames)), 500) << path;
    }
}

}  // namespace
