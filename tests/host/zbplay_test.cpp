// zbplay end to end over the frame's tone plug-ins: the tone comes out at its
// pitch and length, and every failure has its own message and exit code.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "fixtures/fixture.h"
#include "fixtures/tta_file.h"
#include "host/exit_codes.h"
#include "host/progress.h"
#include "support/audio.h"
#include "support/run.h"
#include "support/test_paths.h"

namespace {

using namespace zb::host::exit_codes;

using zb::test::run;

std::string write_tone(const std::string &dir, uint32_t rate, uint32_t hz, uint32_t ms, const std::string &title)
{
    std::string path = dir + "/tone.zbtone";
    zb::fixtures::write_file(path, zb::fixtures::zbtone(rate, hz, ms, title));
    return path;
}

std::vector<std::string> zbplay(const std::vector<std::string> &arguments)
{
    return zb::test::zbplay_over(zb::test::stub_dir(), arguments);
}

TEST(Zbplay, DecodesAToneAtItsPitchAndLength)
{
    std::string dir = zb::test::scratch_dir();
    std::string input = write_tone(dir, 22050, 440, 2000, "Concert A   ");
    std::string output = dir + "/out.wav";
    zb::test::RunResult result = run(zbplay({input, "-o", output}));
    ASSERT_EQ(result.exit_code, 0) << result.out;
    EXPECT_NE(result.out.find("ZB_STUBA.zbplug"), std::string::npos) << "the first plug-in in file-name order";
    EXPECT_NE(result.out.find("title:     Concert A\n"), std::string::npos) << "without the trailing blanks\n"
                                                                            << result.out;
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
    EXPECT_NE(result.out.find("(refuses player version 7000)"), std::string::npos) << result.out;

    // A header line names the columns.
    const std::string header = "file                 name       description                            extensions"
                               "         how\n";
    result = run(zbplay({"--list", "-p", "zb_stubb"}));
    EXPECT_EQ(result.out.rfind(header + "ZB_STUBB.zbplug ", 0), 0u) << result.out;
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 2) << "with -p only that plug-in is loaded:\n"
                                                                         << result.out;
}

// Fault: a plug-in file cut to 3000 bytes killed `zbplay -l` with SIGBUS
// inside the loader. A file that is not a whole library is skipped, with a
// debug line naming it; the others are listed and play.
TEST(Zbplay, CutPluginIsSkipped)
{
    namespace fs = std::filesystem;
    std::string folder = zb::test::scratch_dir();
    for (const fs::directory_entry &entry : fs::directory_iterator(zb::test::stub_dir()))
        if (entry.path().extension() == ".zbplug")
            fs::create_symlink(entry.path(), folder + "/" + entry.path().filename().string());
    std::string cut = folder + "/ZB_STUBA.zbplug";
    fs::remove(cut);
    fs::copy_file(zb::test::stub_dir() + "/ZB_STUBA.zbplug", cut);
    fs::resize_file(cut, 3000);

    zb::test::RunResult listed = run({zb::test::zbplay(), "--plugins", folder, "-l", "--debug"});
    ASSERT_EQ(listed.exit_code, 0) << listed.out;
    EXPECT_NE(listed.out.find("ZB_STUBA.zbplug      (does not open as a plug-in library)"), std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find(cut + ": cut short: a segment runs past the end"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("ZB_STUBB.zbplug      "), std::string::npos) << listed.out;

    std::string dir = zb::test::scratch_dir();
    std::string input = write_tone(dir, 8000, 1000, 500, "");
    zb::test::RunResult played = run({zb::test::zbplay(), "--plugins", folder, input, "-o", dir + "/out.wav"});
    EXPECT_EQ(played.exit_code, 0) << played.out;
    zb::test::Wav wav;
    ASSERT_TRUE(zb::test::read_wav(dir + "/out.wav", wav)) << "another plug-in plays it\n" << played.out;
    EXPECT_EQ(wav.frames(), 4000u);

    // A file that no loaded plug-in plays: the one that did not load may be
    // the one it needed, and the loader's reason is told.
    std::string text = dir + "/notes.txt";
    std::ofstream(text) << "no sound here\n";
    zb::test::RunResult refused = run({zb::test::zbplay(), "--plugins", folder, text, "-o", dir + "/text.wav"});
    EXPECT_EQ(refused.exit_code, kNoPlugin.code) << refused.out;
    EXPECT_NE(
        refused.out.find("zbplay: ZB_STUBA.zbplug did not load: " + cut + ": cut short: a segment runs past the end"),
        std::string::npos)
        << refused.out;
}

// Each exit code of the table, from the case its meaning names (the stop
// signals' in ZbplayOutput.SignalsLeaveAValidWav).
TEST(Zbplay, FailuresHaveTheirExitCodes)
{
    std::string dir = zb::test::scratch_dir();
    std::string junk = dir + "/junk.bin";
    std::ofstream(junk) << "nothing anyone plays";
    std::string broken = dir + "/broken.zbtone";
    std::ofstream(broken, std::ios::binary) << "ZBTONE";  // too short to open
    std::string tone = write_tone(dir, 8000, 1000, 1000, "");
    std::string silent = dir + "/silent.zbtone";
    zb::fixtures::write_file(silent, zb::fixtures::zbtone(8000, 1000, 0, ""));
    std::string fifo = dir + "/fifo.zbtone";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string locked = dir + "/locked.zbtone";
    zb::fixtures::write_file(locked, zb::fixtures::zbtone(8000, 1000, 1000, ""));
    chmod(locked.c_str(), 0);
    // A TTA file cut inside its second frame: its decoder fails there.
    zb::fixtures::tta::File cut =
        zb::fixtures::tta::encode(std::vector<int32_t>(2 * 16718, 1000), {.rate = 16000, .channels = 1});
    cut.bytes.resize(cut.frame_offsets[1] + 1000);
    std::string cut_tta = dir + "/cut.tta";
    zb::fixtures::write_file(cut_tta, cut.bytes);

    struct Case {
        std::vector<std::string> arguments;
        zb::host::ExitCode end;
        std::string message;
    };
    std::vector<Case> cases = {
        {zbplay({tone, "-o", dir + "/done.wav"}), kDone, "wrote:     "},
        {zbplay({dir + "/absent.wav"}), kFileMissing, "no such file"},
        {zbplay({dir}), kFileMissing, "is a folder"},
        {zbplay({fifo}), kFileMissing, "not a regular file"},
        // Fault: a landing at the end and one past it were told in two
        // wordings, neither naming the file, one without the play time.
        {zbplay({tone, "-s", "1", "-o", dir + "/late.wav"}), kSeekPastEnd,
         "zbplay: " + tone + ": 1 s is past the end (0:01.000)\n"},
        {zbplay({tone, "-s", "2", "-o", dir + "/late.wav"}), kSeekPastEnd,
         "zbplay: " + tone + ": 2 s is past the end (0:01.000)\n"},
        {zbplay({silent, "-o", dir + "/silent.wav"}), kNoSound, "no sound in"},
        {zbplay({tone, "-n", "99", "-o", dir + "/late.wav"}), kUsage, "has no sub-song 99 (1 sub-song)"},
        {zbplay({tone, "-n", "2", "-p", "ZB_STUBB", "-o", dir + "/late.wav"}), kUsage, "has no sub-song 2"},
        {zbplay({"-s", "-1", tone}), kUsage, "bad value for option -s: -1"},
        {zbplay({"-m", "0", tone}), kUsage, "bad value for option -m: 0"},
        {zbplay({"-m", "-5", tone}), kUsage, "bad value for option -m: -5"},
        {zbplay({"-n", "+2", tone}), kUsage, "bad value for option -n"},
        {zbplay({"-H", "99999999999", tone}), kUsage, "bad value for option -H"},
        {zbplay({junk}), kNoPlugin, "no plug-in plays this file"},
        {zbplay({junk, "-p", "nonesuch"}), kNoPlugin, "no plug-in named nonesuch"},
        {zbplay({broken, "-o", dir + "/x.wav"}), kOpenFailed, "could not open"},
        {zbplay({"--seek", "soon", junk}), kUsage, "bad value"},
        {{zb::test::zbplay(), "--plugins", dir + "/nowhere", junk}, kNoPluginFolder, "cannot read plug-in folder"},
        {zbplay({tone, "-o", junk}), kNotWritten, "junk.bin exists and is not a WAV file"},
        {zbplay({tone, "-o", "/dev/full"}), kNotWritten, "cannot write /dev/full: No space left on device"},
        {zb::test::zbplay_over(zb::test::plugin_dir(), {cut_tta, "-o", dir + "/cut.wav"}), kDecodeError,
         // Fault: "decode error at 0:01", without the file or a reason.
         "zbplay: " + dir +
             "/cut.tta: decode error at 0:01: a TTA frame cannot be read: the file is cut or its read "
             "failed\n"},
    };
    if (geteuid() != 0)  // root reads every file
        cases.push_back({zbplay({locked}), kFileMissing, "permission denied"});
    std::set<int> seen;
    for (const Case &c : cases) {
        zb::test::RunResult result = run(c.arguments);
        EXPECT_EQ(result.exit_code, c.end.code) << result.out;
        EXPECT_NE(result.out.find(c.message), std::string::npos) << result.out;
        seen.insert(c.end.code);
    }
    EXPECT_FALSE(std::ifstream(dir + "/late.wav")) << "a refused request writes nothing";
    EXPECT_FALSE(std::ifstream(dir + "/silent.wav")) << "a stream without sound leaves no WAV";
    zb::test::Wav wav;
    ASSERT_TRUE(zb::test::read_wav(dir + "/cut.wav", wav)) << "a decode error leaves the WAV of what came before";
    EXPECT_GE(wav.frames(), 16718u) << "the first TTA frame";
    EXPECT_LT(wav.frames(), 2 * 16718u);
    for (const zb::host::ExitCode &end : zb::host::exit_codes::kAll)
        EXPECT_TRUE(seen.count(end.code) || end.code == kStopped.code) << "no case for " << end.meaning;
}

// A plug-in that cannot seek warns and plays from the start; -s 0 and -n 1
// are no requests at all.
TEST(Zbplay, SeekWithoutSeekingWarnsAndPlaysItAll)
{
    std::string dir = zb::test::scratch_dir();
    std::string input = write_tone(dir, 8000, 1000, 2000, "");
    std::string output = dir + "/out.wav";
    const struct {
        std::vector<std::string> arguments;
        const char *warning;
    } cases[] = {
        {zbplay({input, "-o", output, "-p", "ZB_STUBB", "-s", "1"}),
         "ZB_STUBB.zbplug cannot seek; playing from the start"},
        {zbplay({input, "-o", output, "-p", "ZB_STUBB", "-s", "0", "-n", "1"}), nullptr},
    };
    for (const auto &c : cases) {
        zb::test::RunResult result = run(c.arguments);
        ASSERT_EQ(result.exit_code, 0) << result.out;
        EXPECT_EQ(result.out.find("warning") != std::string::npos, c.warning != nullptr) << result.out;
        if (c.warning) {
            EXPECT_NE(result.out.find(c.warning), std::string::npos) << result.out;
        }
        zb::test::Wav wav;
        ASSERT_TRUE(zb::test::read_wav(output, wav));
        EXPECT_EQ(wav.frames(), 16000u);
    }
}

// -q leaves out the information lines and the progress, never a warning:
// the run differs from what was asked.
TEST(Zbplay, QuietKeepsWarnings)
{
    std::string dir = zb::test::scratch_dir();
    std::string input = write_tone(dir, 8000, 1000, 500, "Title");
    zb::test::RunResult result = run(zbplay({input, "-o", dir + "/out.wav", "-p", "ZB_STUBB", "-s", "1", "-q"}));
    ASSERT_EQ(result.exit_code, kDone.code) << result.out;
    EXPECT_EQ(result.out, "zbplay: warning: " + input + ": ZB_STUBB.zbplug cannot seek; playing from the start\n");
}

// A plug-in that refuses to start for want of its data says which file is
// missing, by the paths it was looked for at: in the current folder and in
// PROGDIR, each folder that exists as the file system spells it.
TEST(Zbplay, MissingPluginDataIsNamed)
{
    std::string dir = std::filesystem::canonical(zb::test::scratch_dir()).string();
    std::string song = dir + "/song.mid", progdir = dir + "/player", here = dir + "/here";
    std::ofstream(song, std::ios::binary) << std::string("MThd\0\0\0\6\0\0\0\1\0\x60", 14);
    std::filesystem::create_directories(progdir + "/PlugIns/Data");
    std::filesystem::create_directories(here);
    std::string command = "cd '";
    for (const std::string &part : {here, "' && exec '" + zb::test::zbplay(), "' --plugins '" + zb::test::plugin_dir(),
                                    "' --progdir '" + progdir, "' '" + song + "'"})
        command.append(part);
    zb::test::RunResult result = run({"/bin/sh", "-c", command});
    EXPECT_EQ(result.exit_code, kNoPlugin.code) << result.out;
    EXPECT_NE(result.out.find("ZB_MIDI.zbplug did not start: missing file timidity.cfg (looked for " + here +
                              "/plugins/data/timidity/timidity.cfg and " + progdir +
                              "/PlugIns/Data/timidity/timidity.cfg)\n"),
              std::string::npos)
        << result.out;
}

// Fault: `PROGDIR:tone.zbtone` in the current folder was not found and
// `Art: tone.zbtone` was refused: the plug-ins got the names as typed and
// the platform read volumes in them. zbplay plays each, and every line it
// prints names the file as typed.
TEST(Zbplay, NamesWithColonsAreFilesNamedAsTyped)
{
    std::string dir = zb::test::scratch_dir();
    std::string plain = write_tone(dir, 8000, 440, 500, "colon");
    std::filesystem::create_directories(dir + "/Disc 1: Live");
    for (const std::string name : {"PROGDIR:tone.zbtone", "Art: tone.zbtone", "Disc 1: Live/Art: tone.zbtone"}) {
        SCOPED_TRACE(name);
        std::filesystem::copy_file(plain, dir + "/" + name);
        std::vector<std::string> command = {"/bin/sh", "-c", "cd \"$1\" && shift && exec \"$@\"", "sh", dir};
        for (const std::string &argument : zbplay({name, "-p", "ZB_STUBB"}))  // it reads through the platform
            command.push_back(argument);
        zb::test::RunResult result = run(command);
        ASSERT_EQ(result.exit_code, 0) << result.out;
        std::string output = std::filesystem::path(name).stem().string() + ".wav";  // here, by default
        EXPECT_NE(result.out.find("wrote:     " + output + " ("), std::string::npos) << result.out;
        zb::test::Wav wav;
        ASSERT_TRUE(zb::test::read_wav(dir + "/" + output, wav));
        EXPECT_EQ(wav.frames(), 4000u);
        std::filesystem::remove(dir + "/" + output);  // the next name's default WAV has the same name
    }
}

// A file cut short ends well before the play time its header gives: one
// warning that names the file, with -q as in a batch, and the WAV of what was
// there.
// Fault: under -q "zbplay: warning: ended at ..." named no file, and a
// batch's warnings could not be tied to their files.
TEST(Zbplay, CutFileWarnsThatItEndedEarly)
{
    std::string dir = zb::test::scratch_dir();
    std::vector<int16_t> tone = zb::fixtures::sine(440, 44100, 44100 * 8);
    std::string raw = dir + "/tone.raw", flac = dir + "/tone.flac";
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char *>(tone.data()), static_cast<std::streamsize>(tone.size() * 2));
    zb::test::RunResult made = run({"/usr/bin/flac", "-s", "--force-raw-format", "--endian=little", "--sign=signed",
                                    "--channels=1", "--bps=16", "--sample-rate=44100", "-o", flac, raw});
    ASSERT_EQ(made.exit_code, 0) << made.out;
    std::ifstream in(flac, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    std::ofstream(flac, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2);

    zb::test::RunResult result =
        run({zb::test::zbplay(), "--plugins", zb::test::plugin_dir(), flac, "-o", dir + "/cut.wav", "-q"});
    EXPECT_EQ(result.exit_code, 0) << result.out;
    EXPECT_TRUE(result.out.starts_with("zbplay: warning: " + flac + ": ended at ")) << result.out;
    EXPECT_TRUE(result.out.ends_with(" of 0:08.000: the file may be cut or damaged\n")) << result.out;
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
    zb::test::Wav wav;
    ASSERT_TRUE(zb::test::read_wav(dir + "/cut.wav", wav));
    EXPECT_GT(wav.frames(), 44100u * 2);
    EXPECT_LT(wav.frames(), 44100u * 6);
}

// Fault: every run printed the family frame's "Function ZB_AAC::ExitPlayer
// not implemented" lines, which users read as an error. The plug-ins'
// debug output shows only when asked for.
TEST(Zbplay, DebugOutputOnlyWhenAskedFor)
{
    std::string dir = zb::test::scratch_dir();
    std::string input = write_tone(dir, 8000, 1000, 500, "");
    std::string output = dir + "/out.wav";
    const char *kLine = "ExitPlayer not implemented";
    zb::test::RunResult plain = run(zbplay({input, "-o", output}));
    ASSERT_EQ(plain.exit_code, 0) << plain.out;
    EXPECT_EQ(plain.out.find(kLine), std::string::npos) << plain.out;
    for (const std::vector<std::string> &arguments :
         {zbplay({input, "-o", output, "--debug"}), [&] {
              std::vector<std::string> with_env = {"/usr/bin/env", "ZB_DEBUG=1"};
              std::vector<std::string> rest = zbplay({input, "-o", output});
              with_env.insert(with_env.end(), rest.begin(), rest.end());
              return with_env;
          }()}) {
        zb::test::RunResult debug = run(arguments);
        ASSERT_EQ(debug.exit_code, 0) << debug.out;
        EXPECT_NE(debug.out.find(kLine), std::string::npos) << debug.out;
    }
}

// The family's text is the same whichever plug-in writes it: under -d each
// debug line starts with the file of the plug-in that wrote it, the text
// after it unchanged.
// Fault: a line "Function ZB_AAC::ExitPlayer not implemented" from every
// family-A plug-in (nine in the build's folder), none of them told apart.
TEST(Zbplay, DebugLinesNameThePluginFileThatWroteThem)
{
    std::string dir = zb::test::scratch_dir();
    std::string input = write_tone(dir, 8000, 1000, 500, "");
    zb::test::RunResult debug = run(zbplay({input, "-o", dir + "/out.wav", "-d"}));
    ASSERT_EQ(debug.exit_code, 0) << debug.out;
    const std::string kText = ": Function ZB_AAC::ExitPlayer not implemented";
    std::set<std::string> writers;
    size_t lines = 0;
    std::istringstream out(debug.out);
    for (std::string line; std::getline(out, line);) {
        if (!line.ends_with(kText))
            continue;
        ++lines;
        std::string writer = line.substr(0, line.size() - kText.size());
        EXPECT_TRUE(writer.starts_with("ZB_") && writer.ends_with(".zbplug")) << line;
        writers.insert(writer);
    }
    EXPECT_GE(lines, 2u) << debug.out;
    EXPECT_EQ(writers.size(), lines) << "each plug-in once:\n" << debug.out;
    EXPECT_EQ(writers.count("ZB_STUBA.zbplug"), 1u) << debug.out;
}

// Not on a terminal, no progress line is drawn.
TEST(Zbplay, NoProgressWhenNotOnATerminal)
{
    std::string dir = zb::test::scratch_dir();
    std::string input = write_tone(dir, 8000, 1000, 500, "");
    zb::test::RunResult result = run(zbplay({input, "-o", dir + "/out.wav"}));
    ASSERT_EQ(result.exit_code, 0) << result.out;
    EXPECT_EQ(result.out.find('\r'), std::string::npos) << result.out;
}

TEST(ZbplayProgress, ShowsPositionPlayTimeBarAndSpeed)
{
    struct Case {
        uint64_t position_ms, play_time_ms, wall_ms;
        const char *line;
    } const cases[] = {
        {30000, 120000, 1000, "0:30.000 / 2:00.000 [##########------------------------------] 30.0x"},
        {0, 120000, 0, "0:00.000 / 2:00.000 [----------------------------------------]"},
        {130000, 120000, 2000, "2:10.000 / 2:00.000 [########################################] 65.0x"},
        {61500, 0, 500, "1:01.500 123.0x"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(zb::host::progress_line(c.position_ms, c.play_time_ms, c.wall_ms, 40), c.line);
}

}  // namespace
