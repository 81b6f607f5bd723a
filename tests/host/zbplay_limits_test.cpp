// Where zbplay stops and starts: a stream without a play time stops at the
// default length, and a seek counts only where it landed.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "fixtures/fixture.h"
#include "fixtures/tfm_fixture.h"
#include "fixtures/tta_file.h"
#include "host/exit_codes.h"
#include "support/audio.h"
#include "support/corpus.h"
#include "support/run.h"
#include "support/test_paths.h"

namespace {

using namespace zb::host::exit_codes;

namespace tfm = zb::fixtures::tfm;
using zb::fixtures::Bytes;

// zbplay over the built plug-ins (or `plugins`), with ZB_DEFAULT_LENGTH set
// when `default_seconds` is given.
std::vector<std::string> zbplay(const std::vector<std::string> &arguments, const char *default_seconds = nullptr,
                                const std::string &plugins = zb::test::plugin_dir())
{
    std::vector<std::string> all;
    if (default_seconds)
        all = {"/usr/bin/env", std::string("ZB_DEFAULT_LENGTH=") + default_seconds};
    std::vector<std::string> command = zb::test::zbplay_over(plugins, arguments);
    all.insert(all.end(), command.begin(), command.end());
    return all;
}

size_t count_of(const std::string &text, const std::string &part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A TurboFM tune whose loop holds a note for ever: it never falls quiet, and
// TurboFM tunes have no length.
Bytes endless_tfd()
{
    tfm::Tfd tfd;
    tfd.writes(tfm::voice_writes(0, tfm::Voice{}))
        .writes(tfm::note_writes(0, tfm::kCarrierBlock, tfm::kCarrierFnum))
        .write(0x28, 0xF0);
    tfd.code(tfm::kTfdLoopMark).wait(48).code(tfm::kTfdLoop);
    Bytes out = tfm::tfd_header("Endless", "zb fixtures", "");
    out.insert(out.end(), tfd.bytes.begin(), tfd.bytes.end());
    return out;
}

// Fault: a tune that never ends was written until the WAV's 4-GiB limit
// (13.5 hours of sound), then zbplay failed with exit 5.
TEST(ZbplayLimits, StreamWithoutLengthStopsAtTheDefaultLength)
{
    std::string dir = zb::test::scratch_dir();
    std::string tune = dir + "/endless.tfd", output = dir + "/out.wav";
    ASSERT_TRUE(zb::fixtures::write_file(tune, endless_tfd()));
    const char *kStopped = "endless.tfd reports no length and did not end: stopped at 0:03; -m sets another limit";

    zb::test::RunResult result = zb::test::run(zbplay({tune, "-o", output}, "3"));
    ASSERT_EQ(result.exit_code, 0) << result.out;
    EXPECT_EQ(count_of(result.out, kStopped), 1u) << result.out;
    zb::test::Wav wav;
    ASSERT_TRUE(zb::test::read_wav(output, wav));
    EXPECT_EQ(wav.frames(), 3u * 44100);
    EXPECT_NEAR(zb::test::dominant_frequency(zb::test::channel(wav.samples, 1, 0), wav.rate), tfm::kCarrierHz, 1.0);

    // -m is the listener's own limit: no message.
    result = zb::test::run(zbplay({tune, "-o", output, "-m", "2"}, "3"));
    ASSERT_EQ(result.exit_code, 0) << result.out;
    EXPECT_EQ(result.out.find("reports no length"), std::string::npos) << result.out;
    ASSERT_TRUE(zb::test::read_wav(output, wav));
    EXPECT_EQ(wav.frames(), 2u * 44100);
}

// The default is 10 minutes, and a stream that reports its play time plays
// all of it, however short the default.
TEST(ZbplayLimits, DefaultLengthIsTenMinutesAndOnlyForStreamsWithoutLength)
{
    std::string dir = zb::test::scratch_dir();
    std::string endless = dir + "/endless.zbtone", timed = dir + "/timed.zbtone", output = dir + "/out.wav";
    // 100 frames a second keep ten minutes small.
    ASSERT_TRUE(zb::fixtures::write_file(endless, zb::fixtures::zbtone(100, 10, zb::fixtures::kEndlessTone, "")));
    ASSERT_TRUE(zb::fixtures::write_file(timed, zb::fixtures::zbtone(100, 10, 3000, "")));

    zb::test::RunResult result = zb::test::run(zbplay({endless, "-o", output}, nullptr, zb::test::stub_dir()));
    ASSERT_EQ(result.exit_code, 0) << result.out;
    EXPECT_NE(result.out.find("endless.zbtone reports no length and did not end: stopped at 10:00; -m sets another "
                              "limit"),
              std::string::npos)
        << result.out;
    zb::test::Wav wav;
    ASSERT_TRUE(zb::test::read_wav(output, wav));
    EXPECT_EQ(wav.frames(), 600u * 100);

    result = zb::test::run(zbplay({timed, "-o", output}, "1", zb::test::stub_dir()));
    ASSERT_EQ(result.exit_code, 0) << result.out;
    EXPECT_EQ(result.out.find("reports no length"), std::string::npos) << result.out;
    ASSERT_TRUE(zb::test::read_wav(output, wav));
    EXPECT_EQ(wav.frames(), 300u);

    // After a seek the default length counts from where the stream starts,
    // and the line names where it stopped: 5 s + 3 s, not the 3 s played.
    result = zb::test::run(zbplay({endless, "-o", output, "-s", "5"}, "3", zb::test::stub_dir()));
    ASSERT_EQ(result.exit_code, 0) << result.out;
    EXPECT_EQ(count_of(result.out, "endless.zbtone reports no length and did not end: stopped at 0:08; -m sets "
                                   "another limit"),
              1u)
        << result.out;
    ASSERT_TRUE(zb::test::read_wav(output, wav));
    EXPECT_EQ(wav.frames(), 3u * 100);
}

// Fault: ZB_YM answers 0 to a seek beyond the end of its tune and restarts
// it; zbplay took that for success, wrote the whole tune and exited 0. A
// seek inside the tune still lands where it was asked to.
TEST(ZbplayLimits, SeekIsJudgedByWhereItLanded)
{
    std::string tune = zb::test::corpus_dir() + "/ym/ymrs_Speedball4.ym";
    ZB_REQUIRE_CORPUS_FILE(tune);
    std::string dir = zb::test::scratch_dir();
    std::string output = dir + "/out.wav";

    zb::test::RunResult result = zb::test::run(zbplay({tune, "-o", output, "-s", "20"}));
    EXPECT_EQ(result.exit_code, kSeekPastEnd.code) << result.out;
    EXPECT_NE(result.out.find(": 20 s is past the end"), std::string::npos) << result.out;
    EXPECT_FALSE(std::ifstream(output)) << "no WAV";

    result = zb::test::run(zbplay({tune, "-o", output}));
    ASSERT_EQ(result.exit_code, 0) << result.out;
    zb::test::Wav whole;
    ASSERT_TRUE(zb::test::read_wav(output, whole));
    result = zb::test::run(zbplay({tune, "-o", output, "-s", "7"}));
    ASSERT_EQ(result.exit_code, 0) << result.out;
    EXPECT_EQ(result.out.find("warning"), std::string::npos) << result.out;
    zb::test::Wav sought;
    ASSERT_TRUE(zb::test::read_wav(output, sought));
    EXPECT_EQ(whole.frames() - sought.frames(), 7u * whole.rate);
}

// Fault: ZB_TTA answers a seek with the start of the TTA frame that holds
// the target; in a file of 1.02 s, shorter than one frame, that is 0, and
// zbplay took it for the YM player's restart past the end: "1 s is past
// the end" (exit 7, no WAV). It is a landing at 0:00: a warning, and the
// WAV from the first sample.
TEST(ZbplayLimits, AnAnswerOf0IsALandingAtTheStart)
{
    std::string dir = zb::test::scratch_dir();
    std::string input = dir + "/short.tta", output = dir + "/out.wav";
    std::vector<int16_t> tone = zb::fixtures::sine(440, 44100, 44982);
    ASSERT_TRUE(zb::fixtures::write_file(
        input, zb::fixtures::tta::encode(std::vector<int32_t>(tone.begin(), tone.end()), {.rate = 44100, .channels = 1})
                   .bytes));
    zb::test::RunResult result = zb::test::run(zbplay({input, "-o", output, "-s", "1"}));
    ASSERT_EQ(result.exit_code, kDone.code) << result.out;
    EXPECT_NE(result.out.find("zbplay: warning: " + input + ": seeking to 1 s landed at 0:00; playing from there\n"),
              std::string::npos)
        << result.out;
    zb::test::Wav wav;
    ASSERT_TRUE(zb::test::read_wav(output, wav));
    EXPECT_TRUE(wav.samples == tone) << wav.frames() << " frames";
}

}  // namespace
