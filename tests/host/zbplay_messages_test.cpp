// What zbplay says where a user trips: one FILE at a time, an empty plug-in
// folder or one whose plug-ins do not open, plug-ins that did not start and
// why, a -p name that several plug-ins share, empty option values, warnings
// after the lines they follow, and file texts that cannot drive the
// terminal.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/fixture.h"
#include "fixtures/gym_fixture.h"
#include "fixtures/tool_encoded.h"
#include "fixtures/wave_file.h"
#include "host/exit_codes.h"
#include "support/run.h"
#include "support/test_paths.h"

namespace {

using namespace zb::host::exit_codes;

using zb::fixtures::Bytes;

TEST(ZbplayMessages, SayWhatWentWrong)
{
    std::string dir = zb::test::scratch_dir();
    std::string stubs = zb::test::stub_dir(), plugins = zb::test::plugin_dir();
    std::string tone = dir + "/tone.zbtone", endless = dir + "/endless.zbtone";
    ASSERT_TRUE(zb::fixtures::write_file(tone, zb::fixtures::zbtone(8000, 1000, 500, "")));
    ASSERT_TRUE(zb::fixtures::write_file(endless, zb::fixtures::zbtone(100, 10, zb::fixtures::kEndlessTone, "")));
    std::string gym = dir + "/tone.gym";
    ASSERT_TRUE(zb::fixtures::write_file(gym, zb::fixtures::gym::GymStream().psg_tone(0, 254).wait(30).bytes()));
    std::string junk = dir + "/junk.bin";
    std::ofstream(junk) << "nothing anyone plays";
    std::string empty = dir + "/empty";
    ASSERT_EQ(mkdir(empty.c_str(), 0700), 0);
    std::string out = dir + "/out.wav";
    std::string psf = dir + "/song.psf";
    ASSERT_TRUE(zb::fixtures::write_file(psf, {'P', 'S', 'F', 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // A folder of plug-in files cut short: none opens.
    std::string broken = dir + "/broken";
    ASSERT_EQ(mkdir(broken.c_str(), 0700), 0);
    Bytes cut = zb::fixtures::read_file(stubs + "/ZB_STUBA.zbplug");
    cut.resize(3000);
    for (const char *name : {"/ZB_ONE.zbplug", "/ZB_TWO.zbplug"})
        ASSERT_TRUE(zb::fixtures::write_file(broken + name, cut));
    // Tracker modules and PSF2 files, whose engine modules are not part of
    // the system.
    std::string mod = dir + "/tune.mod", psf2 = dir + "/song.psf2";
    ASSERT_TRUE(zb::fixtures::write_file(mod, Bytes(2048, 0)));
    ASSERT_TRUE(zb::fixtures::write_file(psf2, {'P', 'S', 'F', 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    std::string data = zb::test::progdir() + "/Plugins/data";

    struct Case {
        const char *name;
        std::vector<std::string> arguments;
        int exit_code;
        std::string message;
        const char *after = nullptr;  // a line that comes before the message
    };
    const Case cases[] = {
        {"two files", zb::test::zbplay_over(stubs, {tone, tone}), kUsage.code,
         "zbplay: one FILE a run (got 2); run zbplay once per file\n"},
        {"a shell's glob", zb::test::zbplay_over(stubs, {"-o", out, tone, tone, tone}), kUsage.code, "(got 3)"},
        {"an empty folder listed", zb::test::zbplay_over(empty, {"-l"}), kNoPluginFolder.code,
         "zbplay: no plug-ins in " + empty + "\n"},
        {"an empty folder asked to play", zb::test::zbplay_over(empty, {tone}), kNoPluginFolder.code, "no plug-ins in"},
        // Fault: a folder of broken plug-in files was "no plug-in plays this
        // file", exit 3.
        {"no plug-in file opens", zb::test::zbplay_over(broken, {tone}), kNoPluginFolder.code,
         "zbplay: no plug-ins in " + broken + " (not plug-in libraries: ZB_ONE.zbplug, ZB_TWO.zbplug)\n"},
        {"no plug-in file opens, listed", zb::test::zbplay_over(broken, {"-l"}), kNoPluginFolder.code,
         "no plug-ins in " + broken},
        // Fault: -p naming a plug-in file that does not open was "no plug-in
        // named ZB_ONE", exit 3.
        {"the plug-in file asked for does not open", zb::test::zbplay_over(broken, {tone, "-p", "zb_one"}),
         kNoPluginFolder.code, "zbplay: " + broken + "/ZB_ONE.zbplug does not open as a plug-in library\n"},
        // Fault: each plug-in that did not start was listed as refusing the
        // player version, whatever its reason.
        {"a plug-in without its data, listed", zb::test::zbplay_over(plugins, {"-l", "--progdir", empty}), kDone.code,
         "ZB_MIDI.zbplug       (did not start: missing file "},
        {"an old player version, listed", zb::test::zbplay_over(stubs, {"-l", "-H", "7000"}), kDone.code,
         "ZB_STUBB.zbplug      (refuses player version 7000)\n"},
        // Fault: "no plug-in plays this file", while the plug-in that plays
        // it had refused the version.
        {"an old player version, asked to play", zb::test::zbplay_over(plugins, {psf, "-H", "7000", "-o", out}),
         kNoPlugin.code,
         "song.psf: no plug-in plays this file at player version 7000; 15 plug-ins refuse that version: ZB_ACM, "
         "ZB_AU, ZB_BS, ZB_DT, ZB_HVL, ZB_MIDI, ZB_MPC, ZB_PSF, "},
        {"one plug-in asked for, at an old version",
         zb::test::zbplay_over(plugins, {psf, "-H", "7000", "-p", "ZB_PSF", "-o", out}), kNoPlugin.code,
         "song.psf: no plug-in plays this file at player version 7000; 1 plug-in refuses that version: ZB_PSF\n"},
        // Fault: empty values were taken for the defaults ("/Plugins" for an
        // empty --progdir).
        {"an empty -o", zb::test::zbplay_over(stubs, {tone, "-o", ""}), kUsage.code,
         "zbplay: bad value for option -o: \"\"\n"},
        {"an empty -p", zb::test::zbplay_over(stubs, {tone, "-p", ""}), kUsage.code, "bad value for option -p: \"\"\n"},
        {"an empty --plugins",
         {zb::test::zbplay(), "--plugins", "", tone},
         kUsage.code,
         "bad value for option --plugins: \"\"\n"},
        {"an empty --progdir", zb::test::zbplay_over(stubs, {"--progdir=", tone}), kUsage.code,
         "bad value for option --progdir: \"\"\n"},
        {"a shared name, one of them plays", zb::test::zbplay_over(plugins, {gym, "-o", out, "-p", "YM"}), kDone.code,
         "plug-in:   ZB_YMAmp.zbplug (YM)"},
        {"a shared name, none plays", zb::test::zbplay_over(plugins, {junk, "-p", "ym"}), kNoPlugin.code,
         "junk.bin: no plug-in named ym plays this file (ym is the name of ZB_YM, ZB_YMAmp; -p with a file name "
         "picks one)\n"},
        // Fault: "no plug-in plays this file", although another plug-in does.
        {"a file name picks one", zb::test::zbplay_over(plugins, {gym, "-p", "ZB_YM"}), kNoPlugin.code,
         "tone.gym: ZB_YM does not take this file\n"},
        {"a descriptor name picks one", zb::test::zbplay_over(plugins, {junk, "-p", "flac"}), kNoPlugin.code,
         "junk.bin: ZB_FLAC does not take this file\n"},
        // Fault: "cannot load the engine module .../ZB_XMP.bin: no such
        // file", which reads like a broken installation. The bridge says it,
        // and the player repeats it.
        {"a tracker module", zb::test::zbplay_over(plugins, {mod, "-o", out}), kOpenFailed.code,
         "zbplay: ZB_XMP.zbplug could not open " + mod +
             ": it recognised the file and refused to open it: it plays nothing without its engine module "
             "ZB_XMP.bin, which is not part of the system (none in " +
             data + ")\n"},
        {"a PSF2 file", zb::test::zbplay_over(plugins, {psf2, "-o", out}), kOpenFailed.code,
         "zbplay: ZB_PSF2.zbplug could not open " + psf2 +
             ": it recognised the file and refused to open it: it plays nothing without its engine module "
             "ZB_PSF2.bin, which is not part of the system (none in " +
             data + ")\n"},
        // Fault: standard output, block-buffered into a pipe, came out after
        // standard error's lines.
        {"a warning after the information",
         {"/usr/bin/env", "ZB_DEFAULT_LENGTH=1", zb::test::zbplay(), "--plugins", stubs, endless, "-o", out},
         kDone.code,
         "stopped at 0:01",
         "wrote:     "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        zb::test::RunResult result = zb::test::run(c.arguments);
        EXPECT_EQ(result.exit_code, c.exit_code) << result.out;
        size_t at = result.out.find(c.message);
        EXPECT_NE(at, std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("usage:"), std::string::npos) << result.out;
        if (c.after) {
            EXPECT_LT(result.out.find(c.after), at) << result.out;
        }
        EXPECT_EQ(result.out.find("no such file"), std::string::npos) << result.out;
    }
}

// Fault: -l listed the files that do not open as plug-in libraries after
// the plug-ins, not in file-name order among them.
TEST(ZbplayMessages, ListIsInFileNameOrder)
{
    std::string dir = zb::test::scratch_dir();
    std::string stubs = zb::test::stub_dir();
    Bytes cut = zb::fixtures::read_file(stubs + "/ZB_STUBA.zbplug");
    cut.resize(3000);
    ASSERT_TRUE(zb::fixtures::write_file(dir + "/ZB_AAA.zbplug", cut));
    ASSERT_TRUE(zb::fixtures::write_file(dir + "/ZB_STUBB.zbplug", cut));
    ASSERT_TRUE(zb::fixtures::write_file(dir + "/ZB_ZZZ.zbplug", cut));
    for (const char *name : {"/ZB_STUBA.zbplug", "/ZB_STUBC.zbplug"})
        ASSERT_EQ(symlink((stubs + name).c_str(), (dir + name).c_str()), 0);
    zb::test::RunResult result = zb::test::run(zb::test::zbplay_over(dir, {"-l"}));
    ASSERT_EQ(result.exit_code, kDone.code) << result.out;
    size_t at = 0;
    for (const char *line : {"\nZB_AAA.zbplug        (does not open as a plug-in library)\n", "\nZB_STUBA.zbplug  ",
                             "\nZB_STUBB.zbplug      (does not open as a plug-in library)\n", "\nZB_STUBC.zbplug  ",
                             "\nZB_ZZZ.zbplug        (does not open as a plug-in library)\n"}) {
        size_t found = result.out.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " after byte " << at << " of\n" << result.out;
        at = found + 1;
    }
}

// Fault: a title's escape sequences recoloured the terminal (also as the C1
// control CSI, raw or in UTF-8), its CR wrote over the line, and texts
// ending in a line end printed an empty line.
TEST(ZbplayMessages, TextsAreShownWithoutControlBytes)
{
    std::string dir = zb::test::scratch_dir();
    const char *kRaw = "Bell\x1b[31mRed\rOver\nLine \t\r\n";
    const char *kShown = "title:     Bell?[31mRed?Over?Line\n";
    Bytes flac = zb::fixtures::encode_with_tool(
        zb::fixtures::wave_pcm16(zb::fixtures::sine(440, 8000, 800), 1, 8000),
        {"flac", "-s", "-f", "-T", std::string("TITLE=") + kRaw, "-o", "{out}", "{in}"}, ".flac");
    ASSERT_FALSE(flac.empty()) << "flac did not encode";
    const struct {
        const char *name;
        Bytes bytes;
        std::string plugins;
        const char *shown;
    } cases[] = {
        {"title.flac", flac, zb::test::plugin_dir(), kShown},
        {"title.zbtone",
         zb::fixtures::zbtone(8000, 1000, 100,
                              "\x01Mid\x7f"
                              "dle\xC2\x9B"
                              "2J\x9B \r\n"),
         zb::test::stub_dir(), "title:     ?Mid?dle?2J?\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string input = dir + "/" + c.name;
        ASSERT_TRUE(zb::fixtures::write_file(input, c.bytes));
        zb::test::RunResult result = zb::test::run(zb::test::zbplay_over(c.plugins, {input, "-o", dir + "/out.wav"}));
        ASSERT_EQ(result.exit_code, 0) << result.out;
        EXPECT_NE(result.out.find(c.shown), std::string::npos) << result.out;
        for (char control : {'\x1b', '\r', '\x01', '\x7f', '\x9b'})
            EXPECT_EQ(result.out.find(control), std::string::npos) << int{control};
        EXPECT_EQ(result.out.find("\n\n"), std::string::npos) << "no empty line";
    }
}

// Fault: a name with a line end printed a line of its own, which could read
// "zbplay: wrote: out.wav (...)" for a run that wrote nothing. Wherever a
// name stands, a line end in it shows as '?': a run prints as many lines as
// with a plain name.
TEST(ZbplayMessages, ALineEndInANameStartsNoLine)
{
    std::string dir = zb::test::scratch_dir(), stubs = zb::test::stub_dir();
    ASSERT_TRUE(zb::fixtures::write_file(dir + "/tone.zbtone", zb::fixtures::zbtone(8000, 1000, 500, "")));
    const struct {
        const char *name;
        std::vector<std::string> (*arguments)(const std::string &dir, const std::string &name);
        int exit_code;
    } cases[] = {
        {"a missing input",
         [](const std::string &d, const std::string &n) -> std::vector<std::string> {
             return {d + "/" + n + ".flac", "-o", d + "/out.wav"};
         },
         kFileMissing.code},
        {"an input no plug-in plays",
         [](const std::string &d, const std::string &n) -> std::vector<std::string> {
             std::ofstream(d + "/" + n + ".junk") << "nothing anyone plays";
             return {d + "/" + n + ".junk", "-o", d + "/out.wav"};
         },
         kNoPlugin.code},
        {"the output's wrote line",
         [](const std::string &d, const std::string &n) -> std::vector<std::string> {
             return {d + "/tone.zbtone", "-o", d + "/" + n + ".wav"};
         },
         kDone.code},
        {"an output that cannot be made",
         [](const std::string &d, const std::string &n) -> std::vector<std::string> {
             return {d + "/tone.zbtone", "-o", d + "/" + n + "/out.wav"};
         },
         kNotWritten.code},
        {"a plug-in's name",
         [](const std::string &d, const std::string &n) -> std::vector<std::string> {
             return {d + "/tone.zbtone", "-p", n, "-o", d + "/out.wav"};
         },
         kNoPlugin.code},
        {"an option's value",
         [](const std::string &d, const std::string &n) -> std::vector<std::string> {
             return {d + "/tone.zbtone", "-s", n};
         },
         kUsage.code},
    };
    const std::string forged = "x\nzbplay: wrote:     out.wav (0:03.000, 132300 frames)";
    const std::string plain = "x zbplay: wrote:     out.wav (0:03.000, 132300 frames)";
    auto lines = [](const std::string &text) { return std::count(text.begin(), text.end(), '\n'); };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        zb::test::RunResult with_plain = zb::test::run(zb::test::zbplay_over(stubs, c.arguments(dir, plain)));
        zb::test::RunResult with_forged = zb::test::run(zb::test::zbplay_over(stubs, c.arguments(dir, forged)));
        EXPECT_EQ(with_plain.exit_code, c.exit_code) << with_plain.out;
        EXPECT_EQ(with_forged.exit_code, c.exit_code) << with_forged.out;
        EXPECT_EQ(lines(with_forged.out), lines(with_plain.out)) << with_forged.out << "\nagainst\n" << with_plain.out;
        EXPECT_NE(with_forged.out.find("x?zbplay: wrote:"), std::string::npos) << with_forged.out;
        EXPECT_EQ(("\n" + with_forged.out).find("\nzbplay: wrote:"), std::string::npos) << with_forged.out;
    }
}

}  // namespace
