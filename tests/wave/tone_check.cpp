/*
 * Drives ffmpeg, sox and zbplay as child processes and judges them by exit code, printed text and
 * the WAV they leave behind. The tone path runs from a generated command line through the player
 * to a decoded WAV, whose frame count must agree with the play time parsed from the player's
 * output. Corpus files take the same route with no known rate or pitch to compare. A failed ASSERT
 * leaves only the helper it stands in, so the calling test carries on.
 */
#include "tone_check.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "support/audio.h"
#include "support/run.h"
#include "support/test_paths.h"

namespace zb::test {

namespace {

// The play time zbplay printed, in milliseconds (0 for "unknown"), or -1.
long reported_play_time_ms(const std::string &out)
{
    size_t at = out.find("play time:");
    if (at != std::string::npos && out.compare(at, 18, "play time: unknown") == 0)
        return 0;
    // The digits after the dot count as whole milliseconds, so the player has to print three of
    // them: "1:02.500" gives (1 * 60 + 2) * 1000 + 500 = 62500.
    unsigned minutes = 0, seconds = 0, ms = 0;
    if (at == std::string::npos || sscanf(out.c_str() + at, "play time: %u:%u.%u", &minutes, &seconds, &ms) != 3)
        return -1;
    return (minutes * 60L + seconds) * 1000 + ms;
}

// A sanitizer can report an error and still let the process exit with 0, so the output text is
// searched as well as the exit code.
void expect_clean(const RunResult &result)
{
    EXPECT_EQ(result.out.find("Sanitizer"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("runtime error"), std::string::npos) << result.out;
}

}  // namespace

std::string make_tone_file(const ToneFile &tone, const std::string &extension)
{
    std::string path = scratch_dir() + "/tone" + extension;
    std::string rate = std::to_string(tone.rate);
    std::string channels = std::to_string(tone.channels);
    std::string seconds = std::to_string(kToneSeconds);
    // env looks the tool up on the PATH.
    std::vector<std::string> command = {"/usr/bin/env", tone.tool};
    if (tone.tool == "ffmpeg") {
        command.insert(command.end(),
                       {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                        "sine=frequency=1000:sample_rate=" + rate + ":duration=" + seconds, "-ac", channels});
        // These follow the input, so ffmpeg applies them to the output file.
        command.insert(command.end(), tone.arguments.begin(), tone.arguments.end());
        command.push_back(path);
    } else {
        command.insert(command.end(), {"-n", "-r", rate, "-c", channels});
        command.insert(command.end(), tone.arguments.begin(), tone.arguments.end());
        // sox reads whatever follows the output name as effects, so synth has to come last.
        command.insert(command.end(), {path, "synth", seconds, "sine", "1000"});
    }
    RunResult made = run(command);
    EXPECT_EQ(made.exit_code, 0) << made.out;
    return made.exit_code == 0 ? path : "";
}

void expect_tone_plays(const std::string &path, const ToneFile &tone, const std::string &plugin)
{
    std::string output = path + ".out.wav";
    RunResult result = run({zbplay(), path, "-o", output});
    ASSERT_EQ(result.exit_code, 0) << result.out;
    expect_clean(result);
    EXPECT_NE(result.out.find(plugin), std::string::npos) << result.out;
    Wav wav;
    ASSERT_TRUE(read_wav(output, wav));
    EXPECT_EQ(wav.rate, tone.rate);
    ASSERT_EQ(wav.channels, tone.channels);
    // A missing play time is -1, which becomes a huge size_t here and fails the comparison.
    EXPECT_EQ(wav.frames() * 1000 / wav.rate, static_cast<size_t>(reported_play_time_ms(result.out)));
    EXPECT_NEAR(static_cast<double>(wav.frames()), double{kToneSeconds} * tone.rate, 0.01 * tone.rate);
    for (uint32_t c = 0; c < wav.channels; ++c)
        EXPECT_NEAR(dominant_frequency(channel(wav.samples, wav.channels, c), wav.rate), kToneHz, 2.0);
    // Kept now because the second run overwrites both the output file and wav.
    size_t whole = wav.frames();

    result = run({zbplay(), path, "-o", output, "-s", "1"});
    ASSERT_EQ(result.exit_code, 0) << result.out;
    ASSERT_TRUE(read_wav(output, wav));
    EXPECT_EQ(wav.frames(), whole - tone.rate) << "seeking to 1 s";
}

void expect_corpus_file(const std::string &path, bool damaged)
{
    std::string output = scratch_dir() + "/corpus.wav";
    RunResult result = run({zbplay(), path, "-o", output});
    expect_clean(result);
    if (damaged) {
        EXPECT_NE(result.exit_code, 0) << result.out;
        EXPECT_LT(result.exit_code, 5) << "refused by the test or at open: " << result.out;
        return;
    }
    ASSERT_EQ(result.exit_code, 0) << result.out;
    Wav wav;
    ASSERT_TRUE(read_wav(output, wav));
    EXPECT_GT(wav.frames(), 0u);
    size_t played_ms = wav.frames() * 1000 / wav.rate;
    if (result.out.find("may be cut or damaged") != std::string::npos)
        EXPECT_LT(played_ms, static_cast<size_t>(reported_play_time_ms(result.out))) << result.out;
    else
        EXPECT_EQ(played_ms, static_cast<size_t>(reported_play_time_ms(result.out))) << result.out;
}

}  // namespace zb::test
