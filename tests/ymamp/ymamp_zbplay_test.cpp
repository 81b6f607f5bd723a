// ZB_YMAmp.bin played by zbplay: fixture tones at their pitch and level, and
// the real tunes of the corpus to their end with their known counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "command_stream.h"
#include "fixtures/gym_fixture.h"
#include "support/audio.h"
#include "support/corpus.h"
#include "support/run.h"
#include "support/test_paths.h"

namespace {

namespace fx = zb::fixtures::gym;
using zb::fixtures::Bytes;
using zb::ymamp::DumpKind;

constexpr size_t kSlice = 1470;

// Plays `path` through zbplay into `wav`; false (with zbplay's output) when
// it fails. `printed` gets what zbplay printed.
::testing::AssertionResult play(const std::string &path, zb::test::Wav &wav, std::string *printed = nullptr)
{
    std::string out = zb::test::scratch_dir() + "/out.wav";
    zb::test::RunResult result = zb::test::run({zb::test::zbplay(), path, "-o", out});
    if (printed)
        *printed = result.out;
    if (result.exit_code != 0 || result.out.find("ZB_YMAmp.zbplug") == std::string::npos)
        return ::testing::AssertionFailure() << result.out;
    if (!zb::test::read_wav(out, wav) || wav.channels != 2 || wav.rate != 44100)
        return ::testing::AssertionFailure() << "no stereo 44100 Hz WAVE";
    return ::testing::AssertionSuccess();
}

TEST(YmampZbplay, FixturesSoundAsWritten)
{
    Bytes full = fx::CymStream().tone(0, 0x4A, 0xF, 7).wait(20).bytes();
    const struct {
        const char *name;
        Bytes bytes;
        double hz;  // 0: no pitch to check
        int16_t peak, low;
    } cases[] = {
        {"dac.gym", fx::gym_file(fx::GymStream().dac_enable().dac(0xFF).wait(20).bytes(), fx::Wrapping::Packed), 0,
         16256, 16256},
        {"psg.gym", fx::GymStream().psg_tone(0, 254).wait(60).bytes(), 440.40, 10922, 0},
        {"sine.cym", fx::CymStream().tone(2, 0x4A).wait(60).bytes(), 439.98, 8192, -8192},
        {"full.cym", full, 439.98, 32767, -32768},  // Fault: wrapped to -32768 at the positive peak
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = zb::test::scratch_dir() + "/" + c.name;
        ASSERT_TRUE(zb::fixtures::write_file(path, c.bytes));
        zb::test::Wav wav;
        ASSERT_TRUE(play(path, wav));
        ASSERT_GT(wav.frames(), 0u);
        EXPECT_EQ(wav.frames() % kSlice, 0u);
        EXPECT_EQ(*std::max_element(wav.samples.begin(), wav.samples.end()), c.peak);
        EXPECT_EQ(*std::min_element(wav.samples.begin(), wav.samples.end()), c.low);
        for (uint32_t side = 0; side < 2 && c.hz; ++side)
            EXPECT_NEAR(zb::test::dominant_frequency(zb::test::channel(wav.samples, 2, side), 44100), c.hz, 0.05);
    }
}

Bytes read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// What the corpus notes say of each tune: its waits, its slices (two waits
// each), its DAC bytes and the most of them in one slice.
struct Tune {
    const char *file;
    const char *play_time;
    uint64_t waits;
    size_t slices;
    uint64_t dac_bytes;
    uint64_t most_dac_in_a_slice;
};

void PrintTo(const Tune &tune, std::ostream *os) { *os << tune.file; }

class YmampCorpus : public ::testing::TestWithParam<Tune> {};

TEST_P(YmampCorpus, PlaysToItsEnd)
{
    const Tune &tune = GetParam();
    std::string path = zb::test::corpus_dir() + "/gym/" + tune.file;
    ZB_REQUIRE_CORPUS_FILE(path);

    Bytes file = read_file(path);
    ASSERT_GT(file.size(), 428u);
    const uint8_t *stream = file.data() + 428;  // behind the GYMX header, not packed
    auto size = uint32_t(file.size() - 428);
    EXPECT_EQ(zb::ymamp::count_waits(stream, size, DumpKind::Gym), tune.waits);
    uint64_t dac = 0, in_slice = 0, most = 0, waits = 0;
    for (uint32_t at = 0; at < size; at += zb::ymamp::command_length(DumpKind::Gym, stream[at])) {
        if (stream[at] == 0x01 && at + 1 < size && stream[at + 1] == 0x2A) {
            ++dac;
            most = std::max(most, ++in_slice);
        } else if (stream[at] == 0x00 && ++waits % 2 == 0) {
            in_slice = 0;
        }
    }
    EXPECT_EQ(dac, tune.dac_bytes);
    EXPECT_EQ(most, tune.most_dac_in_a_slice);

    zb::test::Wav wav;
    std::string printed;
    ASSERT_TRUE(play(path, wav, &printed));
    EXPECT_NE(printed.find(std::string("play time: ") + tune.play_time), std::string::npos) << printed;
    EXPECT_EQ(wav.frames(), tune.slices * kSlice);
    EXPECT_GT(zb::test::rms(zb::test::channel(wav.samples, 2, 0)), 300.0) << "not silent";
}

INSTANTIATE_TEST_SUITE_P(Gym, YmampCorpus,
                         ::testing::Values(Tune{"zxtune_Batman_gymx.gym", "1:04.800", 3888, 1944, 0, 0},
                                           Tune{"zxtune_TheLionKing_gymx.gym", "2:01.466", 7288, 3644, 149770, 473}),
                         [](const auto &info) {
                             std::string name = info.param.file;  // zxtune_<name>_gymx.gym
                             return name.substr(7, name.find("_gymx") - 7);
                         });

// The corpus's packed tune: unpacked by the module, and heard.
TEST(YmampCorpusPacked, PlaysToItsEnd)
{
    std::string path = zb::test::corpus_dir() + "/gym/msp_fantasia-00.gym";
    ZB_REQUIRE_CORPUS_FILE(path);
    zb::test::Wav wav;
    ASSERT_TRUE(play(path, wav));
    EXPECT_GT(wav.frames(), 0u);
    EXPECT_EQ(wav.frames() % kSlice, 0u);
    EXPECT_GT(zb::test::rms(zb::test::channel(wav.samples, 2, 0)), 300.0) << "not silent";
}

}  // namespace
