// What reaches a terminal: never WAV data, whatever name the output has, and
// never a control that a file's name carries, in any line zbplay prints.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/fixture.h"
#include "host/exit_codes.h"
#include "support/run.h"
#include "support/test_paths.h"

namespace {

using namespace zb::host::exit_codes;

std::string write_tone(const std::string &name)
{
    std::string path = zb::test::scratch_dir() + "/" + name;
    zb::fixtures::write_file(path, zb::fixtures::zbtone(8000, 440, 500, ""));
    return path;
}

// Fault: `-o -` onto a terminal was refused, but `-o /dev/stdout`, `-o
// /dev/tty` and `-o /proc/self/fd/1` wrote the WAV's bytes into it (exit
// 0). Every name of the terminal is refused before anything is written.
TEST(ZbplayTerminal, NoWavReachesATerminalByAnyName)
{
    std::string tone = write_tone("tone.zbtone");
    for (const char *name : {"-", "/dev/stdout", "/dev/tty", "/proc/self/fd/1", "/dev/fd/1", "/dev/fd/2"}) {
        SCOPED_TRACE(name);
        zb::test::RunResult result =
            zb::test::run_on_terminal(zb::test::zbplay_over(zb::test::stub_dir(), {tone, "-o", name}));
        EXPECT_EQ(result.exit_code, kNotWritten.code) << result.out;
        std::string shown = name == std::string("-") ? "standard output" : name;
        EXPECT_NE(result.out.find("zbplay: " + shown + " is a terminal; WAV data is not written there"),
                  std::string::npos)
            << result.out;
        EXPECT_EQ(result.out.find("RIFF"), std::string::npos) << result.out;
    }
}

// Fault: file names were printed as they are: a missing file's name
// cleared the screen, an output's name set the terminal's title from the
// "wrote:" line. Each control is shown as '?', on a terminal as anywhere.
TEST(ZbplayTerminal, FileNamesCannotDriveTheTerminal)
{
    std::string dir = zb::test::scratch_dir();
    std::string tone = write_tone("tone.zbtone");
    std::string junk = dir + "/odd\xC2\x9B"
                             "31m\xFF.junk";
    zb::fixtures::write_file(junk, {'n', 'o', 't', 'h', 'i', 'n', 'g'});
    const struct {
        const char *name;
        std::vector<std::string> arguments;
        int exit_code;
        std::string shown;
    } cases[] = {
        {"a missing file (CSI: erase the screen)",
         {dir + "/nonexist\x1b[2J.wav"},
         kFileMissing.code,
         "zbplay: " + dir + "/nonexist?[2J.wav: no such file\n"},
        {"an output (OSC: the title, ended by BEL)",
         {tone, "-o", dir + "/o\x1b]0;T\x07.wav"},
         kDone.code,
         "wrote:     " + dir + "/o?]0;T?.wav ("},
        {"an output that cannot be made",
         {tone, "-o", dir + "/no\x1b[5m/out.wav"},
         kNotWritten.code,
         "zbplay: cannot write " + dir + "/no?[5m/out.wav: No such file or directory\n"},
        {"C1 CSI in UTF-8 and invalid UTF-8 in the input's name",
         {junk, "-o", dir + "/x.wav"},
         kNoPlugin.code,
         "zbplay: " + dir + "/odd?31m?.junk: no plug-in plays this file\n"},
        {"a plug-in named with controls",
         {tone, "-p", "ZB_\x1b[1mX", "-o", dir + "/x.wav"},
         kNoPlugin.code,
         "zbplay: no plug-in named ZB_?[1mX\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        zb::test::RunResult result =
            zb::test::run_on_terminal(zb::test::zbplay_over(zb::test::stub_dir(), c.arguments));
        EXPECT_EQ(result.exit_code, c.exit_code) << result.out;
        EXPECT_NE(result.out.find(c.shown), std::string::npos) << result.out;
        // The progress line's own sequence (erase to the end of the line) is
        // zbplay's; nothing else may reach the terminal as a control.
        std::string out = result.out;
        for (size_t at; (at = out.find("\r")) != std::string::npos;)
            out.erase(at, 1);
        for (size_t at; (at = out.find("\x1b[K")) != std::string::npos;)
            out.erase(at, 3);
        for (char control : {'\x1b', '\x07', '\x9b', '\xff'})
            EXPECT_EQ(out.find(control), std::string::npos) << int{control} << " in " << result.out;
    }
}

}  // namespace
