// The bridges in zbplay, the player stand-in's command: listed with the
// build's plug-ins, and playing a file through a test module end to end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "bridge_test_support.h"
#include "host/exit_codes.h"
#include "support/audio.h"
#include "support/run.h"
#include "support/test_paths.h"

namespace {

using namespace zb::host::exit_codes;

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

// A module file padded with a hole still loads and plays, a copy of its
// image alone for the stream (the platform's tests see the copy's size).
TEST(ZbplayBridges, ModulesPaddedWithAHolePlay)
{
    namespace fs = std::filesystem;
    const struct {
        const char *input;
        const char *mark;
        const char *module;
        size_t frames;
    } cases[] = {{"song.psf", "PSF\x01", "ZBPSF.bin", 5 * kPsfFrames}, {"tune.cym", "TEST", "ZB_YMAmp.bin", 5 * 1470}};
    for (const auto &c : cases) {
        std::string progdir = zb::test::scratch_dir();
        std::string module = progdir + "/Plugins/data/" + c.module;
        fs::create_directories(progdir + "/Plugins/data");
        fs::copy_file(zb::test::test_player() + "/Plugins/data/" + c.module, module);
        fs::resize_file(module, uintmax_t{256} << 20);  // a sparse file: it costs no disk
        std::string input =
            zb::test::write_file(progdir, c.input, zb::test::module_file(c.mark, zb::test::module_control(kPlay, 5)));
        std::string output = progdir + "/out.wav";
        zb::test::RunResult result =
            zb::test::run({zb::test::zbplay(), "--plugins", zb::test::test_player() + "/Plugins", "--progdir", progdir,
                           input, "-o", output, "-q"});
        ASSERT_EQ(result.exit_code, 0) << c.module << ":\n" << result.out;
        zb::test::Wav wav;
        ASSERT_TRUE(zb::test::read_wav(output, wav)) << c.module;
        EXPECT_EQ(wav.frames(), c.frames) << c.module;
    }
}

// zbplay of a PSF song whose test module is steered by `control`, with the
// engine time-out at `timeout` seconds and the options `more`; the WAV goes
// to `output`. `debug`: the debug output is shown too.
zb::test::RunResult play_with_timeout(const Control &control, const char *timeout, const std::string &output,
                                      bool debug = false, const std::vector<std::string> &more = {})
{
    std::string input =
        zb::test::write_file(zb::test::scratch_dir(), "song.psf", zb::test::module_file("PSF\x01", control));
    std::vector<std::string> command = {"/usr/bin/env",
                                        std::string("ZB_ENGINE_TIMEOUT=") + timeout,
                                        std::string("ZB_DEBUG=") + (debug ? "1" : "0"),
                                        zb::test::zbplay(),
                                        "--progdir",
                                        zb::test::test_player(),
                                        input,
                                        "-o",
                                        output};
    command.insert(command.end(), more.begin(), more.end());
    return zb::test::run(command);
}

// The same with a module that acts as `action` says after three answers.
zb::test::RunResult play_with_timeout(Action action, const char *timeout, const std::string &output, bool debug = false)
{
    return play_with_timeout(zb::test::module_control(action, 3), timeout, output, debug);
}

// How often `line` stands in `text`.
size_t count_of(const std::string &text, const std::string &line)
{
    size_t count = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++count;
    return count;
}

// A module that writes why a decode fails: zbplay's decode error gives its
// words; under -d its line is shown once, after the plug-in file whose
// module wrote it, and the bridge's own lines, which name their plug-in
// already, get no second name.
// Fault: the module's line went to the open's capture, already ended, and
// the error said only that the module did not answer.
TEST(ZbplayBridges, DecodeErrorGivesTheModulesReason)
{
    std::string output = zb::test::scratch_dir() + "/out.wav";
    zb::test::RunResult plain = play_with_timeout(kSaysWhy, "0.3", output);
    EXPECT_EQ(plain.exit_code, kDecodeError.code) << plain.out;
    EXPECT_NE(plain.out.find(std::string(": decode error at 0:00: ") + kReason +
                             "\nzbplay: ZB_PSF.zbplug: the engine module did not answer in time\n"),
              std::string::npos)
        << plain.out;
    zb::test::RunResult debug = play_with_timeout(kSaysWhy, "0.3", output, true);
    EXPECT_EQ(debug.exit_code, kDecodeError.code) << debug.out;
    EXPECT_EQ(count_of(debug.out, std::string("\nZB_PSF.zbplug: ") + kReason + "\n"), 1u) << debug.out;
    EXPECT_EQ(count_of(debug.out, "\nZB_PSF.zbplug: the engine module did not answer in time\n"), 1u) << debug.out;
    EXPECT_EQ(count_of(debug.out, "ZB_PSF.zbplug: ZB_PSF.zbplug"), 0u) << debug.out;
}

// A module that falls silent ends the decode with an error after the
// engine time-out; the WAV holds what came before. It is stopped, or left
// running (with one line) when it does not stop either.
TEST(ZbplayBridges, SilentModuleIsReported)
{
    const struct {
        Action action;
        size_t left_running;  // lines that say so
    } cases[] = {{kFallSilent, 0}, {kDeaf, 1}};
    for (const auto &c : cases) {
        std::string output = zb::test::scratch_dir() + "/out.wav";
        zb::test::RunResult silent = play_with_timeout(c.action, "0.3", output, true);
        EXPECT_EQ(silent.exit_code, kDecodeError.code) << silent.out;
        EXPECT_NE(silent.out.find("decode error at 0:00"), std::string::npos) << silent.out;
        EXPECT_EQ(count_of(silent.out, "did not answer in time"), 1u) << silent.out;
        EXPECT_EQ(count_of(silent.out, "left running"), c.left_running) << silent.out;
        zb::test::Wav wav;
        ASSERT_TRUE(zb::test::read_wav(output, wav));
        EXPECT_EQ(wav.frames(), 3 * kPsfFrames);
    }
}

// Whatever the stage at which a module is given up on, zbplay says so once,
// without --debug, and ends with the stage's exit code; a decode that timed
// out says why. (A process bridge does not seek: with -s the module is
// given up on at the first decode after the seek.)
// Fault: a module left running at the close, or in a decode, was named only
// with --debug, and a decode time-out showed as "decode error" alone.
TEST(ZbplayBridges, EveryModuleGivenUpOnIsNamedOnce)
{
    const struct {
        const char *stage;
        Control control;
        std::vector<std::string> options;
        int exit_code;
        const char *said;
        size_t frames;  // in the WAV
    } cases[] = {
        {"open", zb::test::stubborn_control(kBeforeStartReply, 0), {}, kOpenFailed.code, "did not start in time", 0},
        // Fault: with -d the failed open's lines came twice, once as the
        // debug output and again in the list of failed opens.
        {"open, with -d",
         zb::test::stubborn_control(kBeforeStartReply, 0),
         {"-d"},
         kOpenFailed.code,
         "did not start in time",
         0},
        {"seek",
         zb::test::stubborn_control(kAtFirstRequest, 0),
         {"-s", "1"},
         kDecodeError.code,
         "decode error at 0:00: ZB_PSF.zbplug: the engine module did not answer in time",
         0},
        {"decode",
         zb::test::stubborn_control(kAfterBlocks, 3),
         {},
         kDecodeError.code,
         "decode error at 0:00: ZB_PSF.zbplug: the engine module did not answer in time",
         3 * kPsfFrames},
        {"close", zb::test::stubborn_control(kAtStop, 200), {"-m", "1"}, kDone.code, "wrote:", 44100},
    };
    for (const auto &c : cases) {
        std::string output = zb::test::scratch_dir() + "/out.wav";
        zb::test::RunResult result = play_with_timeout(c.control, "0.25", output, false, c.options);
        EXPECT_EQ(result.exit_code, c.exit_code) << c.stage << ":\n" << result.out;
        EXPECT_EQ(count_of(result.out, "left running"), 1u) << c.stage << ":\n" << result.out;
        EXPECT_EQ(count_of(result.out, c.said), 1u) << c.stage << ":\n" << result.out;
        zb::test::Wav wav;
        EXPECT_EQ(zb::test::read_wav(output, wav), c.exit_code != kOpenFailed.code) << c.stage;
        EXPECT_EQ(wav.frames(), c.frames) << c.stage;
    }
}

// A module left running that goes on calling the platform (libraries,
// memory, signals, ports, debug output) while zbplay finishes its WAV and
// exits: the exit destroys nothing under it. Several runs at a time.
// Fault: the exit destroyed the platform's library table under the module's
// OpenLibrary (heap-use-after-free in the sanitizer build, then a hang).
TEST(ZbplayBridges, ModuleLeftRunningCallingThePlatformOutlivesNothing)
{
    constexpr int kAtOnce = 4;
    constexpr int kRounds = 2;
    std::string folder = zb::test::scratch_dir();
    std::string input = zb::test::write_file(folder, "song.psf",
                                             zb::test::module_file("PSF\x01", zb::test::module_control(kRestless, 2)));
    std::string run = "\"" + folder + "/$r-$i";
    std::string one = "ZB_ENGINE_TIMEOUT=0.5 \"" + zb::test::zbplay() + "\" --progdir \"" + zb::test::test_player() +
                      "\" \"" + input + "\" -o " + run + ".wav\" >" + run + ".log\" 2>&1; echo $? >>" + run + ".log\"";
    std::string script = "for r in $(seq " + std::to_string(kRounds) + "); do for i in $(seq " +
                         std::to_string(kAtOnce) + "); do (" + one + ") & done; wait; done";
    zb::test::RunResult result = zb::test::run({"/bin/sh", "-c", script});
    ASSERT_EQ(result.exit_code, 0) << result.out;
    for (int r = 1; r <= kRounds; ++r) {
        for (int i = 1; i <= kAtOnce; ++i) {
            std::string name = folder + "/" + std::to_string(r) + "-" + std::to_string(i);
            std::ifstream log_file(name + ".log");
            std::string log((std::istreambuf_iterator<char>(log_file)), std::istreambuf_iterator<char>());
            EXPECT_EQ(count_of(log, "left running"), 1u) << log;
            EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
            EXPECT_EQ(log.find("runtime error"), std::string::npos) << log;
            EXPECT_TRUE(log.size() > 2 && log.compare(log.size() - 2, 2, std::to_string(kDecodeError.code) + "\n") == 0)
                << "exit code as the last line:\n"
                << log;
            zb::test::Wav wav;
            ASSERT_TRUE(zb::test::read_wav(name + ".wav", wav)) << log;
            EXPECT_EQ(wav.frames(), 2 * kPsfFrames);
        }
    }
}

// A module that does not reply to its start within the engine time-out
// fails the open, named by its path on disk, and is stopped.
// Fault: the message named it "PROGDIR:Plugins/data/ZBPSF.bin".
TEST(ZbplayBridges, ModuleSilentAtItsStartFailsTheOpen)
{
    std::string output = zb::test::scratch_dir() + "/out.wav";
    zb::test::RunResult result = play_with_timeout(kSilentAtStart, "0.2", output);
    EXPECT_EQ(result.exit_code, kOpenFailed.code) << result.out;
    std::string module = std::filesystem::canonical(zb::test::test_player() + "/Plugins/data/ZBPSF.bin").string();
    EXPECT_NE(result.out.find("the engine module " + module + " did not start in time"), std::string::npos)
        << result.out;
    EXPECT_FALSE(std::filesystem::exists(output));
}

// A start reply that comes after the engine time-out fails the open. The
// module is then stopped when its reply comes while the close waits (it
// comes 300 ms late), and left running, with all it may touch, when it comes
// later still.
// Fault: the late reply was taken for the end notice, and the message, its
// port and the sample buffer were freed under the module.
TEST(ZbplayBridges, LateStartReplyFailsTheOpenSafely)
{
    const struct {
        const char *timeout;
        size_t left_running;  // lines that say so
    } cases[] = {{"0.25", 0}, {"0.1", 1}};
    for (const auto &c : cases) {
        std::string output = zb::test::scratch_dir() + "/out.wav";
        zb::test::RunResult result = play_with_timeout(kLateStart, c.timeout, output);
        EXPECT_EQ(result.exit_code, kOpenFailed.code) << c.timeout << " s:\n" << result.out;
        EXPECT_NE(result.out.find("did not start in time"), std::string::npos) << result.out;
        EXPECT_EQ(count_of(result.out, "left running"), c.left_running) << c.timeout << " s:\n" << result.out;
        EXPECT_FALSE(std::filesystem::exists(output));
    }
}

// A module that is missing or cut short fails the open with a message that
// names its path on disk, never with a signal. The in-place bridges ask for
// "plugins/data": the message names the folder as it is on disk.
// Fault: a module cut to 4 KB crashed the player with SIGBUS at the open;
// the messages named the module "PROGDIR:plugins/data/...".
TEST(ZbplayBridges, MissingAndCutModulesFailTheOpenAndAreNamed)
{
    namespace fs = std::filesystem;
    const struct {
        const char *input;
        const char *mark;
        const char *module;  // in the player's data folder: absent, or cut to 4 KB
        bool data_folder;
        bool cut;
        const char *reason;
    } cases[] = {
        {"song.psf", "PSF\x01", "ZBPSF.bin", false, false, "no such file"},
        {"tune.cym", "TEST", "ZB_YMAmp.bin", true, false, "no such file"},
        {"song.psf", "PSF\x01", "ZBPSF.bin", true, true, "cut short: a segment runs past the end"},
        {"tune.cym", "TEST", "ZB_YMAmp.bin", true, true, "cut short: a segment runs past the end"},
    };
    for (const auto &c : cases) {
        std::string progdir = zb::test::scratch_dir();
        std::string data = progdir + "/Plugins/data";
        if (c.data_folder)
            fs::create_directories(data);
        if (c.cut) {
            fs::copy_file(zb::test::test_player() + "/Plugins/data/" + c.module, data + "/" + c.module);
            fs::resize_file(data + "/" + c.module, 4096);
        }
        std::string input =
            zb::test::write_file(progdir, c.input, zb::test::module_file(c.mark, zb::test::module_control(kPlay, 5)));
        std::string output = progdir + "/out.wav";
        zb::test::RunResult result =
            zb::test::run({zb::test::zbplay(), "--plugins", zb::test::test_player() + "/Plugins", "--progdir", progdir,
                           input, "-o", output});
        std::string line = "cannot load the engine module " + data + "/" + c.module + ": " + c.reason;
        EXPECT_EQ(result.exit_code, kOpenFailed.code) << c.module << ":\n" << result.out;
        EXPECT_NE(result.out.find(line), std::string::npos) << line << " in\n" << result.out;
        EXPECT_EQ(result.out.find("PROGDIR:"), std::string::npos) << result.out;
        EXPECT_FALSE(fs::exists(output)) << c.module;
    }
}

}  // namespace
