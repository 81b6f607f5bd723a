// zbplay end to end over the frame's tone plug-ins: the tone comes out at its
// pitch and length, and every failure has its own message and exit code.
#include <gtest/gtest.h>

#include <fstream>

#include "fixtures/fixture.h"
#include "support/audio.h"
#include "support/run.h"
#include "support/test_paths.h"

namespace {

using zb::test::run;

std::string write_tone(const std::string &dir, uint32_t rate, uint32_t hz, uint32_t ms, const std::string &title)
{
    std::string path = dir + "/tone.zbtone";
    zb::fixtures::write_file(path, zb::fixtures::zbtone(rate, hz, ms, title));
    return path;
}

std::vector<std::string> zbplay(std::initializer_list<std::string> arguments)
{
    std::vector<std::string> all = {zb::test::zbplay(), "--plugins", zb::test::stub_dir()};
    all.insert(all.end(), arguments);
    return all;
}

TEST(Zbplay, DecodesAToneAtItsPitchAndLength)
{
    std::string dir = zb::test::scratch_dir();
    std::string input = write_tone(dir, 22050, 440, 2000, "Concert A");
    std::string output = dir + "/out.wav";
    zb::test::RunResult result = run(zbplay({input, "-o", output}));
    ASSERT_EQ(result.exit_code, 0) << result.out;
    EXPECT_NE(result.out.find("ZB_STUBA.zbplug"), std::string::npos) << "the first plug-in in file-name order";
    EXPECT_NE(result.out.find("Concert A"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("22050 Hz"), std::string::npos) << result.out;

    zb::test::Wav wav;
    ASSERT_TRUE(zb::test::read_wav(output, wav));
    EXPECT_EQ(wav.rate, 22050u);
    EXPECT_EQ(wav.channels, 2u);
    EXPECT_EQ(wav.frames(), 44100u);
    EXPECT_NEAR(zb::test::dominant_frequency(zb::test::channel(wav.samples, 2, 1), wav.rate), 440.0, 0.5);
}

TEST(Zbplay, ChosenPluginSeekAndImageMode)
{
    std::string dir = zb::test::scratch_dir();
    std::string input = write_tone(dir, 8000, 1000, 3000, "");
    std::string output = dir + "/out.wav";
    zb::test::RunResult result = run(zbplay({input, "-o", output, "-p", "ZB_STUBA", "-s", "2"}));
    ASSERT_EQ(result.exit_code, 0) << result.out;
    zb::test::Wav wav;
    ASSERT_TRUE(zb::test::read_wav(output, wav));
    EXPECT_EQ(wav.frames(), 8000u) << "seeking to 2 s leaves one second";

    result = run(zbplay({input, "-o", output, "--plugin", "zb_stubc"}));
    ASSERT_EQ(result.exit_code, 0) << result.out;
    ASSERT_TRUE(zb::test::read_wav(output, wav));
    EXPECT_EQ(wav.frames(), 24000u) << "the file image handed over in memory";
}

TEST(Zbplay, ListShowsEveryPlugin)
{
    zb::test::RunResult result = run(zbplay({"--list"}));
    ASSERT_EQ(result.exit_code, 0) << result.out;
    for (const char *name : {"ZB_STUBA.zbplug", "ZB_STUBA52.zbplug", "ZB_STUBB.zbplug", "ZB_STUBBP.zbplug",
                             "ZB_STUBC.zbplug", "ZB_STUBD.zbplug"})
        EXPECT_NE(result.out.find(name), std::string::npos) << name << "\n" << result.out;

    result = run(zbplay({"--list", "-H", "7000"}));
    EXPECT_NE(result.out.find("refuses this player version"), std::string::npos) << result.out;
}

TEST(Zbplay, FailuresHaveTheirExitCodes)
{
    std::string dir = zb::test::scratch_dir();
    std::string junk = dir + "/junk.bin";
    std::ofstream(junk) << "nothing anyone plays";
    std::string broken = dir + "/broken.zbtone";
    std::ofstream(broken, std::ios::binary) << "ZBTONE";  // too short to open

    struct Case {
        std::vector<std::string> arguments;
        int exit_code;
        const char *message;
    } const cases[] = {
        {zbplay({dir + "/absent.wav"}), 2, "no such file"},
        {zbplay({junk}), 3, "no plug-in plays this file"},
        {zbplay({junk, "-p", "nonesuch"}), 3, "no plug-in named nonesuch"},
        {zbplay({broken, "-o", dir + "/x.wav"}), 4, "could not open"},
        {zbplay({"--seek", "soon", junk}), 1, "bad value"},
        {{zb::test::zbplay(), "--plugins", dir + "/nowhere", junk}, 6, "cannot read plug-in folder"},
    };
    for (const Case &c : cases) {
        zb::test::RunResult result = run(c.arguments);
        EXPECT_EQ(result.exit_code, c.exit_code) << result.out;
        EXPECT_NE(result.out.find(c.message), std::string::npos) << result.out;
    }
}

}  // namespace
