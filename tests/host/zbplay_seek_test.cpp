// `zbplay -s` past the end of a real file, through every plug-in that seeks.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "host/exit_codes.h"
#include "support/corpus.h"
#include "support/run.h"
#include "support/test_paths.h"

namespace {

using namespace zb::host::exit_codes;

// The play time zbplay printed, in ms; 0 when it printed none.
uint64_t play_time_ms(const std::string &out)
{
    size_t at = out.find("play time: ");
    unsigned minutes = 0, seconds = 0, ms = 0;
    if (at == std::string::npos || sscanf(out.c_str() + at, "play time: %u:%u.%u", &minutes, &seconds, &ms) != 3)
        return 0;
    return (uint64_t{minutes} * 60 + seconds) * 1000 + ms;
}

// Fault: ZB_MPC accepted any target, so `-s 100` on a 0.27-s file wrote its
// last 251 frames with exit 0. A landing at or past the play time is past the
// end (exit 7, no WAV) whatever the plug-in answered; a second before the end
// still plays.
TEST(ZbplaySeek, PastTheEndOfARealFileInEveryPluginThatSeeks)
{
    struct Row {
        const char *plugin;
        const char *file;  // under the corpus folder
    } const rows[] = {
        {"ZB_AAC.zbplug", "m4a/mutagen_has-tags.m4a"},      {"ZB_ACM.zbplug", "acm/upu_steam1.acm"},
        {"ZB_AU.zbplug", "au/afsp_M1F1-int16-AFsp.au"},     {"ZB_DT.zbplug", "8svx/aminet_SelfDest.8svx"},
        {"ZB_FLAC.zbplug", "flac/taglib_sinewave.flac"},    {"ZB_MIDI.zbplug", "midi/jazz_test-c-major-scale.mid"},
        {"ZB_MPC.zbplug", "mpc/mm_apev2.sv7.mpc"},          {"ZB_TTA.zbplug", "tta/mutagen_empty.tta"},
        {"ZB_WAVE.zbplug", "wav/tinytag_msadpcm_mono.wav"}, {"ZB_YM.zbplug", "ym/ymrs_Speedball4.ym"},
        {"ZB_YMAmp.zbplug", "gym/msp_fantasia-00.gym"},
    };
    std::string dir = zb::test::scratch_dir();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.plugin);
        std::string input = zb::test::corpus_dir() + "/" + row.file;
        ZB_REQUIRE_CORPUS_FILE(input);
        std::string output = dir + "/out.wav";
        auto play = [&](unsigned long seek) {
            std::filesystem::remove(output);
            return zb::test::run({zb::test::zbplay(), "--plugins", zb::test::plugin_dir(), "-p", row.plugin, input,
                                  "-m", "1", "-s", std::to_string(seek), "-o", output});
        };

        zb::test::RunResult whole = play(0);
        ASSERT_EQ(whole.exit_code, kDone.code) << whole.out;
        uint64_t length_ms = play_time_ms(whole.out);
        ASSERT_GT(length_ms, 0u) << whole.out;

        unsigned long past = static_cast<unsigned long>(length_ms / 1000 + 1);
        zb::test::RunResult result = play(past);
        EXPECT_EQ(result.exit_code, kSeekPastEnd.code) << "-s " << past << "\n" << result.out;
        EXPECT_NE(result.out.find("is past the end"), std::string::npos) << result.out;
        EXPECT_FALSE(std::filesystem::exists(output)) << "no WAV";

        if (length_ms >= 2000) {
            result = play(past - 2);
            EXPECT_EQ(result.exit_code, kDone.code) << "-s " << past - 2 << "\n" << result.out;
        }
    }
}

}  // namespace
