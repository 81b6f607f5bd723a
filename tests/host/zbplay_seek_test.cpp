// `zbplay -s` to and past the end of a file, through every plug-in that
// seeks.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "fixtures/acm_file.h"
#include "fixtures/au_file.h"
#include "fixtures/gym_fixture.h"
#include "fixtures/svx_file.h"
#include "fixtures/tool_encoded.h"
#include "fixtures/tta_file.h"
#include "fixtures/wave_file.h"
#include "fixtures/ym_fixture.h"
#include "host/exit_codes.h"
#include "support/corpus.h"
#include "support/run.h"
#include "support/test_paths.h"

namespace {

using namespace zb::host::exit_codes;
using zb::fixtures::Bytes;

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

// The frames zbplay wrote, or 0.
uint64_t frames_written(const std::string &out)
{
    size_t at = out.find(" frames)");
    size_t from = out.rfind(", ", at);
    return at == std::string::npos || from == std::string::npos ? 0 : std::stoull(out.substr(from + 2, at - from - 2));
}

// Files of 2 s and 2.5 s, as each plug-in takes them, in `dir`.
struct MadeFiles {
    std::string wave, au, flac, svx, gym, tta, tta_longer, acm_longer, ym_longer;
};

MadeFiles make_files(const std::string &dir)
{
    namespace fx = zb::fixtures;
    constexpr uint32_t kRate = 8000;
    std::vector<int16_t> tone = fx::sine(440, kRate, 2 * kRate);
    Bytes wave = fx::wave_pcm16(tone, 1, kRate);
    Bytes au_data;
    for (int16_t sample : tone)
        fx::put_be(au_data, static_cast<uint16_t>(sample), 2);
    fx::gym::GymStream gym;
    gym.fm_tone(0, 0x269, 4).wait(120);
    fx::tta::Format mono = {.rate = 16000, .channels = 1, .bits = 16};
    auto tta_of = [&](size_t frames) {
        return fx::tta::encode_frames(frames, mono,
                                      [](size_t, size_t count) { return std::vector<int32_t>(count, 1000); })
            .bytes;
    };
    fx::ym::Ym5Tune ym;
    ym.frames.assign(125, fx::ym::tone_frame(284));  // 2.5 s at 50 frames a second
    fx::acm::Layout acm_layout;
    std::vector<int16_t> acm_tone = fx::sine(440, acm_layout.rate, acm_layout.rate * 41 / 20);  // 2.05 s
    fx::SvxSound svx;
    svx.left = fx::sine8(440, kRate, 2 * kRate);
    svx.rate = kRate;

    MadeFiles made = {dir + "/tone.wav",   dir + "/tone.au",    dir + "/tone.flac",
                      dir + "/tone.8svx",  dir + "/tone.gym",   dir + "/tone.tta",
                      dir + "/longer.tta", dir + "/longer.acm", dir + "/longer.ym"};
    fx::write_file(made.wave, wave);
    fx::AuFormat au;
    au.rate = kRate;
    fx::write_file(made.au, fx::au_file(au, au_data));
    fx::write_file(made.flac, fx::encode_with_tool(wave, {"flac", "-s", "-f", "-o", "{out}", "{in}"}, ".flac"));
    fx::write_file(made.svx, fx::svx_file(svx));
    fx::write_file(made.gym, fx::gym::gym_file(gym.bytes(), fx::gym::Wrapping::Bare));
    fx::write_file(made.tta, tta_of(2 * 16000));
    fx::write_file(made.tta_longer, tta_of(5 * 16000 / 2));
    fx::write_file(made.acm_longer, fx::acm::pack(acm_tone, acm_layout));
    fx::write_file(made.ym_longer, fx::ym::ym5(ym));
    return made;
}

// Fault: a play time of whole seconds was taken to end a second later for
// every plug-in, so `-s 2` on a GYM of 2.000 s wrote a slice of sound with
// exit 0. A seek to exactly the play time is past the end where the play
// time is exact; where it is rounded down, what is left of the last part
// second still plays.
TEST(ZbplaySeek, ToExactlyThePlayTime)
{
    std::string dir = zb::test::scratch_dir();
    MadeFiles made = make_files(dir);
    std::string corpus = zb::test::corpus_dir();
    enum class Then { PastTheEnd, PlaysTheRest };
    struct Row {
        const char *plugin;
        std::string file;
        Then then;
    } const rows[] = {
        {"ZB_WAVE.zbplug", made.wave, Then::PastTheEnd},
        {"ZB_AU.zbplug", made.au, Then::PastTheEnd},
        {"ZB_FLAC.zbplug", made.flac, Then::PastTheEnd},
        {"ZB_DT.zbplug", made.svx, Then::PastTheEnd},
        {"ZB_YMAmp.zbplug", made.gym, Then::PastTheEnd},
        {"ZB_TTA.zbplug", made.tta, Then::PastTheEnd},
        {"ZB_TTA.zbplug", made.tta_longer, Then::PlaysTheRest},
        {"ZB_ACM.zbplug", made.acm_longer, Then::PlaysTheRest},
        {"ZB_YM.zbplug", made.ym_longer, Then::PlaysTheRest},
        {"ZB_YMAmp.zbplug", corpus + "/gym/msp_fantasia-00.gym", Then::PastTheEnd},
        {"ZB_MIDI.zbplug", corpus + "/midi/jazz_test-c-major-scale.mid", Then::PastTheEnd},
        {"ZB_MPC.zbplug", corpus + "/mpc/mediafile_empty.mpc", Then::PastTheEnd},
        {"ZB_AAC.zbplug", corpus + "/m4a/mutagen_has-tags.m4a", Then::PlaysTheRest},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.plugin) + " " + row.file);
        ZB_REQUIRE_CORPUS_FILE(row.file);
        std::string output = dir + "/out.wav";
        auto play = [&](const std::string &seek) {
            std::filesystem::remove(output);
            return zb::test::run({zb::test::zbplay(), "--plugins", zb::test::plugin_dir(), "-p", row.plugin, row.file,
                                  "-s", seek, "-o", output});
        };
        zb::test::RunResult whole = play("0");
        ASSERT_EQ(whole.exit_code, kDone.code) << whole.out;
        uint64_t length_ms = play_time_ms(whole.out);
        ASSERT_GT(length_ms, 0u) << whole.out;
        ASSERT_EQ(length_ms % 1000, 0u) << "a play time of whole seconds: " << whole.out;

        zb::test::RunResult at_end = play(std::to_string(length_ms / 1000));
        if (row.then == Then::PastTheEnd) {
            EXPECT_EQ(at_end.exit_code, kSeekPastEnd.code) << at_end.out;
            EXPECT_NE(at_end.out.find("is past the end"), std::string::npos) << at_end.out;
            EXPECT_FALSE(std::filesystem::exists(output)) << "no WAV";
        } else {
            EXPECT_EQ(at_end.exit_code, kDone.code) << at_end.out;
            EXPECT_GT(frames_written(at_end.out), 0u) << at_end.out;
            EXPECT_LT(frames_written(at_end.out), frames_written(whole.out)) << at_end.out;
        }
    }
}

}  // namespace
