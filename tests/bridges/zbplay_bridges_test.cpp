// The bridges in zbplay, the player stand-in's command: listed with the
// build's plug-ins, and playing a file through a test module end to end.
#include <gtest/gtest.h>

#include "bridge_test_support.h"
#include "support/audio.h"
#include "support/run.h"
#include "support/test_paths.h"

namespace {

using namespace zb::test_module;

TEST(ZbplayBridges, ListShowsTheFiveBridges)
{
    zb::test::RunResult result = zb::test::run({zb::test::zbplay(), "--list"});
    ASSERT_EQ(result.exit_code, 0) << result.out;
    for (const char *line : {"ZB_BS.zbplug         BS ", "ZB_PSF.zbplug        PSF ", "ZB_PSF2.zbplug       PSF2 ",
                             "ZB_XMP.zbplug        XMP ", "ZB_YMAmp.zbplug      YM "})
        EXPECT_NE(result.out.find(line), std::string::npos) << line << " in\n" << result.out;
}

TEST(ZbplayBridges, PlaysThroughAProcessAndAnInPlaceModule)
{
    std::string folder = zb::test::scratch_dir();
    const struct {
        const char *name;
        std::string mark;
        size_t frames;
    } cases[] = {{"song.psf", "PSF\x01", 5 * kPsfFrames}, {"tune.cym", "TEST", 5 * 1470}};
    for (const auto &c : cases) {
        std::string input =
            zb::test::write_file(folder, c.name, zb::test::module_file(c.mark, zb::test::module_control(kPlay, 5)));
        std::string output = folder + "/out.wav";
        zb::test::RunResult result =
            zb::test::run({zb::test::zbplay(), "--progdir", zb::test::test_player(), input, "-o", output, "-q"});
        ASSERT_EQ(result.exit_code, 0) << c.name << ":\n" << result.out;
        zb::test::Wav wav;
        ASSERT_TRUE(zb::test::read_wav(output, wav)) << c.name;
        EXPECT_EQ(wav.rate, 44100u);
        EXPECT_EQ(wav.channels, 2u);
        EXPECT_EQ(wav.frames(), c.frames) << c.name;
    }
}

// A module that falls silent ends the decode with an error after the
// engine time-out; the WAV holds what came before. A missing module is named.
TEST(ZbplayBridges, SilentAndMissingModulesAreReported)
{
    std::string folder = zb::test::scratch_dir();
    std::string input = zb::test::write_file(
        folder, "song.psf", zb::test::module_file("PSF\x01", zb::test::module_control(kFallSilent, 3)));
    std::string output = folder + "/out.wav";
    zb::test::RunResult silent = zb::test::run({"/usr/bin/env", "ZB_ENGINE_TIMEOUT=0.3", zb::test::zbplay(),
                                                "--progdir", zb::test::test_player(), input, "-o", output, "-q"});
    EXPECT_EQ(silent.exit_code, 9) << silent.out;
    EXPECT_NE(silent.out.find("decode error at 0:00"), std::string::npos) << silent.out;
    zb::test::Wav wav;
    ASSERT_TRUE(zb::test::read_wav(output, wav));
    EXPECT_EQ(wav.frames(), 3 * kPsfFrames);

    zb::test::RunResult missing = zb::test::run({zb::test::zbplay(), "--plugins", zb::test::test_player() + "/Plugins",
                                                 "--progdir", folder, input, "-o", output});
    EXPECT_EQ(missing.exit_code, 4) << missing.out;
    EXPECT_NE(missing.out.find("cannot load the engine module PROGDIR:Plugins/data/ZBPSF.bin"), std::string::npos)
        << missing.out;
}

}  // namespace
