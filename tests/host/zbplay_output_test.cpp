// What zbplay leaves behind: never its own input or another file that is not
// a WAV overwritten, and a WAV whose header tells its length at every stop (a
// signal, a full disk, a size limit, a pipe that closes); never a WAV on a
// terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "fixtures/fixture.h"
#include "host/exit_codes.h"
#include "support/audio.h"
#include "support/corpus.h"
#include "support/run.h"
#include "support/test_paths.h"

extern char **environ;

namespace {

using namespace zb::host::exit_codes;

using zb::test::run;

std::vector<uint8_t> read_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

uint32_t u32_at(const std::vector<uint8_t> &bytes, size_t at)
{
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t{bytes[at + 3]} << 24;
}

// The RIFF and data sizes of a plain 16-bit WAV against the file's length,
// which ends on a whole frame.
void expect_sizes_match_length(const std::string &path, uint32_t channels)
{
    std::vector<uint8_t> bytes = read_bytes(path);
    ASSERT_GE(bytes.size(), 44u) << path;
    EXPECT_EQ(u32_at(bytes, 4), bytes.size() - 8) << path;
    EXPECT_EQ(u32_at(bytes, 40), bytes.size() - 44) << path;
    EXPECT_EQ((bytes.size() - 44) % (2 * channels), 0u) << path;
}

std::string write_tone(const std::string &dir, const std::string &name, uint32_t ms)
{
    std::string path = dir + "/" + name;
    zb::fixtures::write_file(path, zb::fixtures::zbtone(44100, 440, ms, ""));
    return path;
}

std::vector<std::string> zbplay(const std::vector<std::string> &arguments)
{
    return zb::test::zbplay_over(zb::test::stub_dir(), arguments);
}

// A shell command line running zbplay over the stub plug-ins.
std::string zbplay_command(const std::string &arguments)
{
    std::string command = "'";
    command.append(zb::test::zbplay()).append("' --plugins '").append(zb::test::stub_dir()).append("' ");
    return command.append(arguments);
}

zb::test::RunResult shell(const std::string &command) { return run({"/bin/sh", "-c", command}); }

// A request zbplay refuses before it writes anything: its exit code and
// message, the files whose bytes stay as they were and an output that must
// not appear.
struct Refusal {
    std::string command;  // for the shell
    int exit_code;
    std::string message;
    std::vector<std::string> unchanged;
    std::string not_made;
};

void expect_refused(const Refusal &c)
{
    std::vector<std::vector<uint8_t>> before;
    for (const std::string &path : c.unchanged)
        before.push_back(read_bytes(path));
    zb::test::RunResult result = shell(c.command);
    EXPECT_EQ(result.exit_code, c.exit_code) << c.command << "\n" << result.out;
    EXPECT_NE(result.out.find(c.message), std::string::npos) << c.command << "\n" << result.out;
    for (size_t i = 0; i < c.unchanged.size(); ++i)
        EXPECT_TRUE(read_bytes(c.unchanged[i]) == before[i]) << c.unchanged[i] << " changed by " << c.command;
    if (!c.not_made.empty()) {
        EXPECT_NE(access(c.not_made.c_str(), F_OK), 0) << c.not_made << " made by " << c.command;
    }
}

// A file of `size` bytes that starts as a tone and holds no blocks on disk.
std::string write_sparse_tone(const std::string &dir, const std::string &name, off_t size)
{
    std::string path = write_tone(dir, name, 1000);
    return truncate(path.c_str(), size) == 0 ? path : "";
}

// Under the address sanitizer its shadow memory does not fit a memory limit,
// and a run is slower by much: fewer and shorter runs show the same.
#ifdef ZB_SANITIZED
constexpr bool kMemoryLimitWorks = false;
constexpr int kSlowdown = 4;
#else
constexpr bool kMemoryLimitWorks = true;
constexpr int kSlowdown = 1;
#endif

// `command` under a 1-GiB address-space limit, where one can be set.
std::string with_memory_limit(const std::string &command)
{
    return kMemoryLimitWorks ? "ulimit -v 1048576 && " + command : command;
}

// Every way to name the input as the output is refused before anything is
// written, the input's bytes as they were.
TEST(ZbplayOutput, NeverWritesOverItsInput)
{
    std::string dir = zb::test::scratch_dir();
    std::string input = write_tone(dir, "song.wav", 500);
    ASSERT_EQ(symlink(input.c_str(), (dir + "/symlink.wav").c_str()), 0);
    ASSERT_EQ(link(input.c_str(), (dir + "/hardlink.wav").c_str()), 0);
    std::vector<uint8_t> before = read_bytes(input);
    const std::string in_dir = "cd '" + dir + "' && ";
    const struct {
        std::string command;
        const char *named;
    } cases[] = {
        {zbplay_command("'" + input + "' -o '" + input + "'"), "song.wav is the input"},
        {in_dir + zbplay_command("song.wav -o ./song.wav"), "./song.wav is the input"},
        {in_dir + zbplay_command("song.wav -o symlink.wav"), "symlink.wav is the input"},
        {in_dir + zbplay_command("song.wav -o hardlink.wav"), "hardlink.wav is the input"},
        // ZB_WAVE names ".wav": the default name is the input's own.
        {in_dir + "'" + zb::test::zbplay() + "' --plugins '" + zb::test::plugin_dir() + "' song.wav",
         "song.wav is the input file; choose another name with -o"},
    };
    for (const auto &c : cases) {
        zb::test::RunResult result = shell(c.command);
        EXPECT_EQ(result.exit_code, kNotWritten.code) << c.command << "\n" << result.out;
        EXPECT_NE(result.out.find(c.named), std::string::npos) << result.out;
        EXPECT_TRUE(read_bytes(input) == before) << c.command;
    }
}

// Standard output that is the input, an image larger than a plug-in can take
// or than memory holds, an existing file that is not a WAV and a rate the
// WAV header cannot carry: each is refused with its reason, and no file
// changes.
TEST(ZbplayOutput, RefusesBeforeWritingAnything)
{
    std::string dir = zb::test::scratch_dir();
    std::string input = write_tone(dir, "tone.zbtone", 500);
    std::string huge = write_sparse_tone(dir, "huge.zbtone", 5'000'000'000);
    std::string big = write_sparse_tone(dir, "big.zbtone", 3'000'000'000);
    // A block holds less than 4 GiB: 4 GiB itself is too large, one byte
    // less is read (and here finds no memory).
    std::string four = write_sparse_tone(dir, "four.zbtone", 4'294'967'296);
    std::string under_four = write_sparse_tone(dir, "under_four.zbtone", 4'294'967'295);
    ASSERT_FALSE(huge.empty() || big.empty() || four.empty() || under_four.empty()) << "sparse files in " << dir;
    // Stereo: a byte rate of 4 GiB a second, one past the header's field.
    std::string fast = dir + "/fast.zbtone";
    ASSERT_TRUE(zb::fixtures::write_file(fast, zb::fixtures::zbtone(1u << 30, 440, 1, "")));
    std::string library = dir + "/driver.psflib", movie = dir + "/movie.avi";
    ASSERT_TRUE(zb::fixtures::write_file(library, {'P', 'S', 'F', 0x01, 0, 0, 0, 0}));
    ASSERT_TRUE(zb::fixtures::write_file(movie, {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}));
    std::string to_input = zbplay_command("'" + input + "' -o - ");
    std::vector<Refusal> cases = {
        {to_input + "1<>'" + input + "'", kNotWritten.code, "standard output is the input file", {input}, ""},
        {to_input + ">>'" + input + "'", kNotWritten.code, "standard output is the input file", {input}, ""},
        {with_memory_limit(zbplay_command("-p ZB_STUBC '" + huge + "' -o '" + dir + "/huge.wav'")),
         kOpenFailed.code,
         "huge.zbtone is too large for ZB_STUBC (5000000000 bytes)",
         {},
         dir + "/huge.wav"},
        {zbplay_command("-p ZB_STUBC '" + four + "' -o '" + dir + "/four.wav'"),
         kOpenFailed.code,
         "four.zbtone is too large for ZB_STUBC (4294967296 bytes)",
         {},
         dir + "/four.wav"},
        {zbplay_command("'" + input + "' -o '" + library + "'"),
         kNotWritten.code,
         "driver.psflib exists and is not a WAV file; remove it or choose another name",
         {library},
         ""},
        {zbplay_command("'" + input + "' -o '" + movie + "'"),
         kNotWritten.code,
         "movie.avi exists and is not a WAV file",
         {movie},
         ""},
        {zbplay_command("'" + fast + "' -o '" + dir + "/fast.wav'"),
         kOpenFailed.code,
         "a rate of 1073741824 Hz cannot be written to a WAV file",
         {},
         dir + "/fast.wav"},
    };
    // Without a limit the whole image would be read.
    if (kMemoryLimitWorks) {
        cases.push_back({with_memory_limit(zbplay_command("-p ZB_STUBC '" + big + "' -o '" + dir + "/big.wav'")),
                         kOpenFailed.code,
                         "not enough memory to read " + big + " (3000000000 bytes)",
                         {},
                         dir + "/big.wav"});
        cases.push_back(
            {with_memory_limit(zbplay_command("-p ZB_STUBC '" + under_four + "' -o '" + dir + "/under.wav'")),
             kOpenFailed.code,
             "not enough memory to read " + under_four + " (4294967295 bytes)",
             {},
             dir + "/under.wav"});
    }
    for (const Refusal &c : cases)
        expect_refused(c);
}

// Fault: under a tight memory limit (ulimit -v of about 8 MB) zbplay died of
// an uncaught std::bad_alloc (exit 134) when it made the WAV's buffer. Over
// a sweep of limits, the runs that get that far say why and leave no file.
TEST(ZbplayOutput, NoMemoryForTheOutputBufferIsAnError)
{
    if (!kMemoryLimitWorks)
        GTEST_SKIP() << "no memory limit under the address sanitizer";
    std::string dir = zb::test::scratch_dir();
    std::string input = write_tone(dir, "tone.zbtone", 500), output = dir + "/out.wav";
    size_t refused = 0;
    for (int kib = 5 * 1024; kib <= 12 * 1024; kib += 64) {
        zb::test::RunResult result =
            shell("ulimit -v " + std::to_string(kib) + " && " + zbplay_command("'" + input + "' -o '" + output + "'"));
        EXPECT_EQ(result.out.find("bad_alloc"), std::string::npos) << kib << " KiB\n" << result.out;
        if (result.out.find("zbplay: cannot write " + output + ": Cannot allocate memory") != std::string::npos) {
            ++refused;
            EXPECT_EQ(result.exit_code, kNotWritten.code) << kib << " KiB\n" << result.out;
            EXPECT_NE(access(output.c_str(), F_OK), 0) << kib << " KiB: no file made";
        }
        unlink(output.c_str());
    }
    EXPECT_GT(refused, 0u) << "no limit reached the WAV's buffer";
}

// Damaged files whose rate is 0xFFFFFFFF: the plug-ins report it, and
// zbplay refuses it before a WAV is made.
TEST(ZbplayOutput, RefusesRatesAWavCannotHold)
{
    const struct {
        const char *file;
        size_t rate_at;
    } damaged[] = {{"au/cpython_pluck-pcm16.au", 16}, {"wav/mm_gsm610.wav", 24}};
    std::string dir = zb::test::scratch_dir();
    for (const auto &d : damaged) {
        std::string original = zb::test::corpus_dir() + "/" + d.file;
        ZB_REQUIRE_CORPUS_FILE(original);
        std::vector<uint8_t> bytes = read_bytes(original);
        std::fill_n(bytes.begin() + static_cast<ptrdiff_t>(d.rate_at), 4, 0xFF);
        std::string input = dir + "/" + std::filesystem::path(d.file).filename().string();
        ASSERT_TRUE(zb::fixtures::write_file(input, bytes));
        std::string output = input + ".wav";
        std::string command = zb::test::zbplay();
        command.append(" '").append(input).append("' -o '").append(output).append("'");
        expect_refused(
            {command, kOpenFailed.code, "a rate of 4294967295 Hz cannot be written to a WAV file", {input}, output});
    }
}

// Writes that fail stop at once with the system's reason, and leave a WAV
// cut to its last whole frame with sizes to match.
TEST(ZbplayOutput, FailedWritesNameTheReasonAndLeaveAValidWav)
{
    std::string dir = zb::test::scratch_dir();
    std::string input = write_tone(dir, "tone.zbtone", 5000);
    zb::test::RunResult full = run(zbplay({input, "-o", "/dev/full"}));
    EXPECT_EQ(full.exit_code, kNotWritten.code) << full.out;
    EXPECT_NE(full.out.find("No space left on device"), std::string::npos) << full.out;

    zb::test::RunResult missing = run(zbplay({input, "-o", dir + "/nowhere/out.wav"}));
    EXPECT_EQ(missing.exit_code, kNotWritten.code) << missing.out;
    EXPECT_NE(missing.out.find("No such file or directory"), std::string::npos) << missing.out;

    // 101 blocks of 512 bytes: the limit falls inside a frame.
    std::string output = dir + "/limited.wav";
    zb::test::RunResult limited = shell("ulimit -f 101 && " + zbplay_command("'" + input + "' -o '" + output + "'"));
    EXPECT_EQ(limited.exit_code, kNotWritten.code) << limited.out;
    EXPECT_NE(limited.out.find("File too large"), std::string::npos) << limited.out;
    EXPECT_EQ(read_bytes(output).size(), 44u + (101u * 512 - 44) / 4 * 4);
    expect_sizes_match_length(output, 2);
}

// `-o -` gives the same bytes as a file, with the largest sizes in the
// header; a reader that stops early ends zbplay quietly.
TEST(ZbplayOutput, WritesToAPipe)
{
    std::string dir = zb::test::scratch_dir();
    std::string input = write_tone(dir, "tone.zbtone", 3000);
    std::string to_file = dir + "/file.wav", through_pipe = dir + "/pipe.wav";
    ASSERT_EQ(run(zbplay({input, "-o", to_file, "-q"})).exit_code, 0);
    zb::test::RunResult piped = shell(zbplay_command("'" + input + "' -o - | cat > '" + through_pipe + "'"));
    ASSERT_EQ(piped.exit_code, 0) << piped.out;
    EXPECT_NE(piped.out.find("plug-in:"), std::string::npos) << "the block goes to standard error";

    std::vector<uint8_t> file = read_bytes(to_file), pipe = read_bytes(through_pipe);
    ASSERT_EQ(file.size(), pipe.size());
    EXPECT_EQ(u32_at(pipe, 4), 0xFFFFFFFFu);
    EXPECT_EQ(u32_at(pipe, 40), 0xFFFFFFFFu);
    EXPECT_TRUE(std::equal(file.begin() + 44, file.end(), pipe.begin() + 44)) << "the same samples";

    std::string long_input = write_tone(dir, "long.zbtone", 600000);
    zb::test::RunResult cut =
        shell("{ " + zbplay_command("'" + long_input + "' -o - -q") + "; echo \"exit $?\" >&2; } | head -c 100000");
    EXPECT_NE(cut.out.find("exit 0"), std::string::npos) << "a reader that went away is no failure";
}

// `-o -` onto a file opened for appending: what is added is a WAV of unknown
// length (the largest sizes), with nothing after its samples.
TEST(ZbplayOutput, AppendsAWavOfUnknownLength)
{
    std::string dir = zb::test::scratch_dir();
    std::string input = write_tone(dir, "tone.zbtone", 3000), to_file = dir + "/file.wav";
    ASSERT_EQ(run(zbplay({input, "-o", to_file, "-q"})).exit_code, 0);
    std::vector<uint8_t> file = read_bytes(to_file);
    ASSERT_EQ(file.size(), 44u + 3 * 44100 * 4);
    for (std::string earlier : {"", "earlier bytes"}) {
        std::string output = dir + "/appended" + std::to_string(earlier.size()) + ".wav";
        ASSERT_TRUE(zb::fixtures::write_file(output, {earlier.begin(), earlier.end()}));
        zb::test::RunResult appended = shell(zbplay_command("'" + input + "' -o - -q >> '" + output + "'"));
        ASSERT_EQ(appended.exit_code, 0) << appended.out;

        std::vector<uint8_t> bytes = read_bytes(output);
        ASSERT_EQ(bytes.size(), earlier.size() + file.size()) << output;
        EXPECT_TRUE(std::equal(earlier.begin(), earlier.end(), bytes.begin())) << "what was there stays";
        auto wav = bytes.begin() + static_cast<ptrdiff_t>(earlier.size());
        EXPECT_EQ(u32_at(bytes, earlier.size() + 4), 0xFFFFFFFFu);
        EXPECT_EQ(u32_at(bytes, earlier.size() + 40), 0xFFFFFFFFu);
        EXPECT_TRUE(std::equal(file.begin() + 8, file.begin() + 40, wav + 8)) << "the same format";
        EXPECT_TRUE(std::equal(file.begin() + 44, file.end(), wav + 44)) << "the same samples";
    }
}

// Without -o the WAV takes FILE's name in the current folder, an extension
// that names a format (here the tone plug-ins' .zbtone) replaced, any other
// kept; a file already there under that name, of whatever kind, stays as it
// was, and so does a folder that cannot be written.
// Fault: `zbplay Song.flac` replaced the user's Song.wav (exit 0), and
// `ym.Intro` and `ym.Zoids` both wrote ym.wav, the second over the first.
TEST(ZbplayOutput, ADefaultNameReplacesNoFile)
{
    std::string dir = zb::test::scratch_dir(), sources = dir + "/sources";
    ASSERT_EQ(mkdir(sources.c_str(), 0700), 0);
    const struct {
        const char *input, *output;
    } written[] = {{"ym.Intro", "ym.Intro.wav"}, {"ym.Zoids", "ym.Zoids.wav"}, {"Vol. 2", "Vol. 2.wav"},
                   {"a.b.zbtone", "a.b.wav"},    {"Loud.ZBTONE", "Loud.wav"},  {".zbtone", ".zbtone.wav"}};
    for (const auto &c : written) {
        SCOPED_TRACE(c.input);
        std::string input = write_tone(sources, c.input, 500);
        zb::test::RunResult result = shell("cd '" + dir + "' && " + zbplay_command("'" + input + "' -q"));
        EXPECT_EQ(result.exit_code, 0) << result.out;
        zb::test::Wav wav;
        ASSERT_TRUE(zb::test::read_wav(dir + "/" + c.output, wav));
        EXPECT_EQ(wav.frames(), 44100u / 2);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), std::size(written) + 1) << "one WAV each";

    // Names taken already: a WAV, a file that is not one, an empty file,
    // symbolic links to a file and to nowhere.
    std::string elsewhere = dir + "/sources/elsewhere.wav";
    ASSERT_TRUE(zb::fixtures::write_file(dir + "/Song.wav", zb::fixtures::read_file(dir + "/Loud.wav")));
    ASSERT_TRUE(zb::fixtures::write_file(dir + "/Notes.wav", {'n', 'o', 't', 'e', 's'}));
    ASSERT_TRUE(zb::fixtures::write_file(dir + "/Empty.wav", {}));
    ASSERT_TRUE(zb::fixtures::write_file(elsewhere, {'R', 'I', 'F', 'F'}));
    ASSERT_EQ(symlink(elsewhere.c_str(), (dir + "/Linked.wav").c_str()), 0);
    ASSERT_EQ(symlink((sources + "/made.wav").c_str(), (dir + "/Gone.wav").c_str()), 0);
    for (const char *name : {"Song", "Notes", "Empty", "Linked", "Gone"}) {
        SCOPED_TRACE(name);
        std::string input = write_tone(sources, std::string(name) + ".zbtone", 500),
                    output = std::string(name) + ".wav";
        expect_refused({"cd '" + dir + "' && " + zbplay_command("'" + input + "' -q"),
                        kNotWritten.code,
                        "zbplay: " + output +
                            " exists; zbplay writes over no file it named itself: -o names another output, or "
                            "names this one to replace it\n",
                        {dir + "/" + output, elsewhere},
                        sources + "/made.wav"});
    }

    // A folder no run can write, root's included.
    std::string here = write_tone(sources, "Here.zbtone", 500);
    zb::test::RunResult unwritable = shell("cd /proc && " + zbplay_command("'" + here + "'"));
    EXPECT_EQ(unwritable.exit_code, kNotWritten.code) << unwritable.out;
    EXPECT_NE(unwritable.out.find("zbplay: cannot write Here.wav in the current folder, /proc: "), std::string::npos)
        << unwritable.out;
    EXPECT_NE(unwritable.out.find("; -o writes elsewhere\n"), std::string::npos) << unwritable.out;
}

// Two runs started at once on one default name: one writes the WAV, whole,
// and the other is refused.
// Fault: both ended with exit code 0 and left a WAV spliced from both tunes.
TEST(ZbplayOutput, TwoRunsOnOneDefaultNameMakeOneWav)
{
    std::string dir = zb::test::scratch_dir();
    std::string first = dir + "/first", second = dir + "/second", out = dir + "/out";
    for (const std::string &folder : {first, second, out})
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    for (auto [folder, hz] : {std::pair{first, 440}, std::pair{second, 1000}}) {
        ASSERT_TRUE(zb::fixtures::write_file(folder + "/Song.zbtone", zb::fixtures::zbtone(44100, hz, 10000, "")));
        ASSERT_EQ(run(zbplay({folder + "/Song.zbtone", "-o", folder + "/alone.wav", "-q"})).exit_code, 0);
    }
    std::vector<uint8_t> alone[] = {read_bytes(first + "/alone.wav"), read_bytes(second + "/alone.wav")};
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        unlink((out + "/Song.wav").c_str());
        zb::test::RunResult both = shell("cd '" + out + "' && { " + zbplay_command("../first/Song.zbtone -q") +
                                         "; echo \"exit $?\"; } & cd '" + out + "' && { " +
                                         zbplay_command("../second/Song.zbtone -q") + "; echo \"exit $?\"; } & wait");
        size_t done = 0, refused = 0;
        for (size_t at = both.out.find("exit "); at != std::string::npos; at = both.out.find("exit ", at + 1)) {
            done += both.out.compare(at, 7, "exit 0\n") == 0;
            refused += both.out.compare(at, 7, "exit 5\n") == 0;
        }
        EXPECT_EQ(done, 1u) << both.out;
        EXPECT_EQ(refused, 1u) << both.out;
        EXPECT_NE(both.out.find("zbplay: Song.wav exists; "), std::string::npos) << both.out;
        std::vector<uint8_t> wav = read_bytes(out + "/Song.wav");
        EXPECT_TRUE(wav == alone[0] || wav == alone[1]) << "one tune, whole";
    }
}

// Fault: `-o /dev/stdout > o.wav` wrote the information lines into the WAV,
// and `-o /dev/stdout | cat` gave a stream that began "plug-in:", exit 0.
// The output is the open file of standard output by any of its names: the
// lines go to standard error, and the WAV holds the samples alone.
TEST(ZbplayOutput, AWavOnStandardOutputByAnyNameHoldsNoText)
{
    std::string dir = zb::test::scratch_dir();
    std::string input = write_tone(dir, "tone.zbtone", 1000), alone = dir + "/alone.wav";
    ASSERT_EQ(run(zbplay({input, "-o", alone, "-q"})).exit_code, 0);
    std::vector<uint8_t> expected = read_bytes(alone);
    for (const char *name : {"/dev/stdout", "/proc/self/fd/1", "/dev/fd/1"}) {
        SCOPED_TRACE(name);
        std::string to_file = dir + "/file.wav", through_pipe = dir + "/pipe.wav";
        std::string command = zbplay_command("'" + input + "' -o " + name);
        zb::test::RunResult file = shell(command + " > '" + to_file + "'");
        EXPECT_EQ(file.exit_code, 0) << file.out;
        EXPECT_NE(file.out.find("wrote:     " + std::string(name)), std::string::npos) << "on standard error";
        EXPECT_TRUE(read_bytes(to_file) == expected) << "the WAV of -o FILE";

        zb::test::RunResult piped = shell(command + " | cat > '" + through_pipe + "'");
        EXPECT_EQ(piped.exit_code, 0) << piped.out;
        EXPECT_NE(piped.out.find("plug-in:"), std::string::npos) << "on standard error";
        std::vector<uint8_t> pipe = read_bytes(through_pipe);
        ASSERT_EQ(pipe.size(), expected.size());
        EXPECT_EQ(u32_at(pipe, 40), 0xFFFFFFFFu) << "a length not known";
        EXPECT_TRUE(std::equal(expected.begin() + 44, expected.end(), pipe.begin() + 44)) << "the same samples";
    }
}

// An existing WAV is replaced, and so is an empty file (a name made by
// mktemp, a run killed before its header).
TEST(ZbplayOutput, ReplacesAWavOrAnEmptyFile)
{
    std::string dir = zb::test::scratch_dir();
    std::string input = write_tone(dir, "tone.zbtone", 500);
    std::string old_wav = dir + "/old.wav", empty = dir + "/empty.wav";
    ASSERT_EQ(run(zbplay({write_tone(dir, "longer.zbtone", 2000), "-o", old_wav, "-q"})).exit_code, 0);
    ASSERT_TRUE(zb::fixtures::write_file(empty, {}));
    for (const std::string &output : {old_wav, empty}) {
        zb::test::RunResult result = run(zbplay({input, "-o", output, "-q"}));
        EXPECT_EQ(result.exit_code, 0) << output << "\n" << result.out;
        zb::test::Wav wav;
        ASSERT_TRUE(zb::test::read_wav(output, wav)) << output;
        EXPECT_EQ(wav.frames(), 44100u / 2) << output;
        expect_sizes_match_length(output, 2);
    }
}

// Starts zbplay with SIGINT, SIGTERM, SIGHUP and SIGPIPE at their defaults
// (a background job of a shell would have SIGINT ignored, a test runner may
// ignore SIGPIPE), its standard output and error on `out` and `err`
// (/dev/null for -1).
pid_t start_zbplay(const std::vector<std::string> &arguments, int out = -1, int err = -1)
{
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    for (auto [fd, to] : {std::pair{out, STDOUT_FILENO}, std::pair{err, STDERR_FILENO}}) {
        if (fd >= 0)
            posix_spawn_file_actions_adddup2(&files, fd, to);
        else
            posix_spawn_file_actions_addopen(&files, to, "/dev/null", O_WRONLY, 0);
    }
    pid_t child = zb::test::start_with_stop_signals(arguments, files, false);
    posix_spawn_file_actions_destroy(&files);
    return child;
}

// The exit code of `child` (128 + the signal that killed it), or -1 when it
// has not ended within `seconds`; then it is killed.
int exit_code_within(pid_t child, int seconds)
{
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > give_up) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Everything that comes out of `fd` until its end.
std::string read_all(int fd)
{
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(got));
    return text;
}

// zbplay with its standard output on `out` (closed here once it runs): its
// exit code within `seconds` and what it wrote to standard error (what a
// pipe holds: a few lines).
zb::test::RunResult run_with_output_on(const std::vector<std::string> &arguments, int out, int seconds = 60)
{
    int err[2];
    zb::test::RunResult result;
    if (pipe2(err, O_CLOEXEC) != 0)
        return result;
    pid_t child = start_zbplay(arguments, out, err[1]);
    close(out);
    close(err[1]);
    result.exit_code = child > 0 ? exit_code_within(child, seconds) : -1;
    result.out = read_all(err[0]);
    close(err[0]);
    return result;
}

// Fault: the information lines went to a standard output whose reader had
// gone, and SIGPIPE ended zbplay (141) before the WAV was made. Standard
// output is not the job with -o FILE: the WAV is written whole. With -o -
// it is: a reader that has gone is an ordinary end, also before any
// sound.
TEST(ZbplayOutput, AClosedStandardOutput)
{
    std::string dir = zb::test::scratch_dir();
    std::string input = write_tone(dir, "tone.zbtone", 3000), output = dir + "/out.wav";
    for (const std::string &to : {output, std::string("-")}) {
        SCOPED_TRACE("-o " + to);
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        close(fds[0]);  // nobody reads
        zb::test::RunResult result = run_with_output_on(zbplay({input, "-o", to}), fds[1]);
        EXPECT_EQ(result.exit_code, 0) << result.out;
        EXPECT_EQ(result.out.find("zbplay:"), std::string::npos) << "no message\n" << result.out;
    }
    zb::test::Wav wav;
    ASSERT_TRUE(zb::test::read_wav(output, wav));
    EXPECT_EQ(wav.frames(), 3u * 44100);
    expect_sizes_match_length(output, 2);
}

// Whether process `pid` (its main thread) sleeps: here, waits in a write.
bool sleeps(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string number, name, state;
    stat >> number >> name >> state;  // "(zbplay)" holds no blank
    return state == "S";
}

// Fault: with SA_RESTART a stop signal left zbplay waiting in its write
// until the reader drained the whole buffer. On a pipe nobody reads, each
// stop signal ends it at once with its exit code, and the pipe holds a WAV
// header and whole frames.
TEST(ZbplayOutput, SignalsEndARunWaitingOnAFullPipe)
{
    std::string dir = zb::test::scratch_dir();
    std::string input = write_tone(dir, "long.zbtone", 10 * 60 * 1000);
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal_number));
        int fds[2], err[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
        pid_t child = start_zbplay(zbplay({input, "-o", "-"}), fds[1], err[1]);
        close(fds[1]);
        close(err[1]);
        ASSERT_GT(child, 0);
        auto capacity = static_cast<size_t>(fcntl(fds[0], F_GETPIPE_SZ));
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int in_pipe = 0;
        while ((ioctl(fds[0], FIONREAD, &in_pipe) != 0 || static_cast<size_t>(in_pipe) + PIPE_BUF <= capacity ||
                !sleeps(child)) &&
               std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        kill(child, signal_number);
        EXPECT_EQ(exit_code_within(child, 3), kStopped.code + signal_number) << "ended within 3 s";
        std::string said = read_all(err[0]), wav = read_all(fds[0]);
        close(err[0]);
        close(fds[0]);
        EXPECT_NE(said.find(std::string("stopped by ") + strsignal(signal_number)), std::string::npos) << said;
        ASSERT_GT(wav.size(), 44u);
        EXPECT_EQ(wav.compare(0, 4, "RIFF"), 0);
        EXPECT_EQ((wav.size() - 44) % 4, 0u) << wav.size();
    }
}

// Fault: `-o -` on a terminal printed the raw WAV into it. It is refused
// before the input is even looked at, and the terminal gets nothing.
TEST(ZbplayOutput, RefusesToWriteAWavToATerminal)
{
    std::string dir = zb::test::scratch_dir();
    std::string input = write_tone(dir, "tone.zbtone", 500);
    for (const std::string &file : {input, dir + "/absent.zbtone"}) {
        SCOPED_TRACE(file);
        int terminal = -1, user_side = -1;
        ASSERT_EQ(openpty(&terminal, &user_side, nullptr, nullptr, nullptr), 0);
        fcntl(terminal, F_SETFD, FD_CLOEXEC);
        fcntl(user_side, F_SETFD, FD_CLOEXEC);
        zb::test::RunResult result = run_with_output_on(zbplay({file, "-o", "-"}), user_side, 10);
        EXPECT_EQ(result.exit_code, kNotWritten.code) << result.out;
        EXPECT_NE(result.out.find("zbplay: standard output is a terminal; WAV data is not written there: redirect "
                                  "it to a file (-o - > out.wav) or pipe it to a player (-o - | aplay)"),
                  std::string::npos)
            << result.out;
        pollfd shown = {terminal, POLLIN, 0};
        EXPECT_EQ(poll(&shown, 1, 0) == 1 && (shown.revents & POLLIN), false) << "nothing on the terminal";
        close(terminal);
    }
}

off_t file_size(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_size : 0;
}

// A signal after the first megabytes: the WAV is finished for what was
// written, and holds the head of the whole decode.
TEST(ZbplayOutput, SignalsLeaveAValidWav)
{
    std::string dir = zb::test::scratch_dir();
    std::string input = write_tone(dir, "long.zbtone", 20 * 60 * 1000);
    for (int signal_number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal_number));
        std::string output = dir + "/stopped" + std::to_string(signal_number) + ".wav";
        pid_t child = start_zbplay(zbplay({input, "-o", output}));
        ASSERT_GT(child, 0);
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (file_size(output) < 2 * 1024 * 1024 && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        kill(child, signal_number);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), kStopped.code + signal_number);
        expect_sizes_match_length(output, 2);

        zb::test::Wav stopped, whole;
        ASSERT_TRUE(zb::test::read_wav(output, stopped));
        ASSERT_GE(stopped.frames(), 2u * 1024 * 1024 / 4 - 44100);
        std::string seconds = std::to_string(stopped.frames() / 44100 + 1);
        ASSERT_EQ(run(zbplay({input, "-o", dir + "/head.wav", "-m", seconds})).exit_code, 0);
        ASSERT_TRUE(zb::test::read_wav(dir + "/head.wav", whole));
        ASSERT_GE(whole.samples.size(), stopped.samples.size());
        EXPECT_TRUE(std::equal(stopped.samples.begin(), stopped.samples.end(), whole.samples.begin()));
    }
}

// A signal ignored at start (nohup) stays ignored: the decode goes on to
// its end.
TEST(ZbplayOutput, SignalsIgnoredAtStartStayIgnored)
{
    std::string dir = zb::test::scratch_dir();
    std::string input = write_tone(dir, "long.zbtone", 2 * 60 * 1000), output = dir + "/whole.wav";
    pid_t child =
        start_zbplay({"/bin/sh", "-c", "trap '' HUP; exec " + zbplay_command("'" + input + "' -o '" + output + "'")});
    ASSERT_GT(child, 0);
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (file_size(output) < 1024 * 1024 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kill(child, SIGHUP);
    off_t at_signal = file_size(output);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_LT(at_signal, file_size(output)) << "the signal came while zbplay was writing";
    zb::test::Wav whole;
    ASSERT_TRUE(zb::test::read_wav(output, whole));
    EXPECT_EQ(whole.frames(), 2u * 60 * 44100);
    expect_sizes_match_length(output, 2);
}

// Fault: `-o - > out.wav 2>&1` wrote the information lines into the WAV among
// the samples, and `-o /proc/self/fd/2 > out.wav 2>&1` a header and the
// wrote line in place of samples, both with exit code 0. When standard error
// is the WAV's file, zbplay prints nothing at all: the file holds the WAV
// alone (or, when the run ends before it writes, what it held), and the exit
// code tells.
TEST(ZbplayOutput, AWavOnStandardErrorHoldsNoText)
{
    std::string dir = zb::test::scratch_dir();
    std::string input = write_tone(dir, "tone.zbtone", 1000), alone = dir + "/alone.wav", out = dir + "/out.wav";
    ASSERT_EQ(run(zbplay({input, "-o", alone, "-q"})).exit_code, 0);
    std::vector<uint8_t> expected = read_bytes(alone);
    const std::string tone = "'" + input + "' ", absent = "'" + dir + "/absent.zbtone' ";
    const struct {
        std::string arguments;  // after zbplay, with the redirections
        int exit_code;
        std::string elsewhere;  // what standard output, when it is not the file, shows
    } cases[] = {
        {tone + "-o - > '" + out + "' 2>&1", 0, ""},
        {tone + "-o /proc/self/fd/2 > '" + out + "' 2>&1", 0, ""},
        {tone + "-o '" + out + "' >> '" + out + "' 2>&1", 0, ""},
        {tone + "-o /dev/stderr 2> '" + out + "'", 0, "wrote:     /dev/stderr (0:01.000, 44100 frames)\n"},
        {tone + "-o '" + out + "' 2>> '" + out + "'", 0, "wrote:     " + out + " (0:01.000, 44100 frames)\n"},
        // Refused before anything is written: the WAV that was there stays
        // as it was, with no message added.
        {absent + "-o '" + out + "' >> '" + out + "' 2>&1", kFileMissing.code, ""},
        {tone + "-s 60 -o '" + out + "' 2>> '" + out + "'", kSeekPastEnd.code, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        ASSERT_TRUE(zb::fixtures::write_file(out, expected));
        zb::test::RunResult result = shell(zbplay_command(c.arguments));
        EXPECT_EQ(result.exit_code, c.exit_code) << result.out;
        EXPECT_TRUE(result.out.ends_with(c.elsewhere)) << result.out;
        EXPECT_EQ(result.out.find("zbplay:"), std::string::npos) << result.out;
        EXPECT_TRUE(read_bytes(out) == expected) << "the WAV alone, or what was there";
    }

    // Into a pipe: the WAV alone, of unknown length.
    zb::test::RunResult piped = shell(zbplay_command(tone + "-o - 2>&1 | cat > '" + out + "'"));
    EXPECT_EQ(piped.exit_code, 0) << piped.out;
    std::vector<uint8_t> pipe = read_bytes(out);
    ASSERT_EQ(pipe.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin() + 44, expected.end(), pipe.begin() + 44)) << "the same samples";
}

// Fault: two runs onto one -o at once both ended with exit code 0 and left
// the header of one with the samples of both. Whatever the timing, the file
// left is the whole WAV of a run that ended with exit code 0, and a run
// refused names the file; so is a run onto a file that another writer holds
// locked.
TEST(ZbplayOutput, TwoRunsOntoOneOutputLeaveOneWholeWav)
{
    std::string dir = zb::test::scratch_dir();
    std::string out = dir + "/out.wav";
    std::vector<uint8_t> alone[2];
    const uint32_t hz[2] = {440, 1000};
    for (int i = 0; i < 2; ++i) {
        std::string input = dir + "/song" + std::to_string(i) + ".zbtone";
        ASSERT_TRUE(zb::fixtures::write_file(input, zb::fixtures::zbtone(44100, hz[i], 20000 / kSlowdown, "")));
        ASSERT_EQ(run(zbplay({input, "-o", dir + "/alone.wav", "-q"})).exit_code, 0);
        alone[i] = read_bytes(dir + "/alone.wav");
    }
    const std::string refused = "zbplay: " + out +
                                " is being written by another zbplay; wait for it or choose "
                                "another name\n";
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        zb::test::RunResult both =
            shell("cd '" + dir + "' && " + "{ " + zbplay_command("song0.zbtone -q -o '" + out + "'") +
                  "; echo \"exit0 $?\"; } & cd '" + dir + "' && { " +
                  zbplay_command("song1.zbtone -q -o '" + out + "'") + "; echo \"exit1 $?\"; } & wait");
        bool done[2] = {both.out.find("exit0 0\n") != std::string::npos,
                        both.out.find("exit1 0\n") != std::string::npos};
        for (int i = 0; i < 2; ++i)
            if (!done[i]) {
                EXPECT_NE(both.out.find("exit" + std::to_string(i) + " 5\n"), std::string::npos) << both.out;
                EXPECT_NE(both.out.find(refused), std::string::npos) << both.out;
            }
        std::vector<uint8_t> wav = read_bytes(out);
        EXPECT_TRUE((done[0] && wav == alone[0]) || (done[1] && wav == alone[1])) << "a whole WAV of a run done\n"
                                                                                  << both.out;
    }

    // Held by another writer: refused, and the file stays as it was.
    int held = open(out.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    std::vector<uint8_t> before = read_bytes(out);
    zb::test::RunResult locked = run(zbplay({dir + "/song0.zbtone", "-q", "-o", out}));
    close(held);
    EXPECT_EQ(locked.exit_code, kNotWritten.code) << locked.out;
    EXPECT_EQ(locked.out, refused);
    EXPECT_TRUE(read_bytes(out) == before);
}

// Fault: the default output was made before zbplay took its stop signals,
// and a signal in that moment left an empty WAV that the next run refused as
// existing. A stop at any moment of the start leaves no file, or a WAV
// whose header tells its length, after a run that says it stopped.
TEST(ZbplayOutput, AStopAtAnyMomentOfTheStartLeavesNoEmptyWav)
{
    std::string dir = zb::test::scratch_dir();
    std::string input = write_tone(dir, "Song.zbtone", 20000 / kSlowdown), output = dir + "/Song.wav";
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(run(zbplay({input, "-q", "-m", "1", "-o", dir + "/timed.wav"})).exit_code, 0);
    auto start_time = std::chrono::steady_clock::now() - started;
    size_t none = 0, stopped = 0;
    const std::vector<std::string> arguments = {"/bin/sh", "-c",
                                                "cd '" + dir + "' && exec " + zbplay_command("Song.zbtone -q")};
    const int rounds = 12 / kSlowdown;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        unlink(output.c_str());
        pid_t child = start_zbplay(arguments);
        ASSERT_GT(child, 0);
        std::this_thread::sleep_for(start_time * round * 6 / (5 * rounds));
        kill(child, SIGINT);
        int code = exit_code_within(child, 60);
        if (access(output.c_str(), F_OK) != 0) {
            ++none;
            EXPECT_TRUE(code == 128 + SIGINT) << code;
            continue;
        }
        ++stopped;
        EXPECT_TRUE(code == kStopped.code + SIGINT || code == 0) << code;
        zb::test::Wav wav;
        ASSERT_TRUE(zb::test::read_wav(output, wav));
        EXPECT_GT(wav.frames(), 0u);
        expect_sizes_match_length(output, 2);
    }
    EXPECT_GT(none, 0u) << "no stop came before the output";
}

// Fault: a decode that reached the 4 GiB a WAVE file holds kept the WAV and
// ended with exit code 5, "output not written". It ends there with the WAV
// whole (exit code 0) and a warning that says where it stopped. A sparse
// 8-bit WAV, whose samples grow to 16 bits, reaches that mark; the WAV goes
// to /dev/null.
TEST(ZbplayOutput, ADecodeThatFillsAWavEndsThereWhole)
{
#ifdef ZB_SANITIZED
    GTEST_SKIP() << "4 GiB of samples take too long in the sanitizer build";
#endif
    // In memory where it can be: a sparse file there reads at once.
    std::string folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : zb::test::scratch_dir();
    std::string input = folder + "/zbtest-long-" + std::to_string(getpid()) + ".wav";
    struct Removed {
        std::string path;
        ~Removed() { unlink(path.c_str()); }
    } removed{input};
    constexpr uint32_t kDataBytes = (1u << 31) + 64;  // 8-bit mono: 4 GiB and 128 bytes of samples
    zb::fixtures::Bytes header = {'R', 'I', 'F', 'F', 0, 0, 0,   0,   'W', 'A',  'V',  'E', 'f', 'm',  't',
                                  ' ', 16,  0,   0,   0, 1, 0,   1,   0,   0x44, 0xAC, 0,   0,   0x44, 0xAC,
                                  0,   0,   1,   0,   8, 0, 'd', 'a', 't', 'a',  0,    0,   0,   0};
    for (auto [at, value] : {std::pair{4, kDataBytes + 36}, std::pair{40, kDataBytes}})
        for (int i = 0; i < 4; ++i)
            header[static_cast<size_t>(at + i)] = static_cast<uint8_t>(value >> (8 * i));
    ASSERT_TRUE(zb::fixtures::write_file(input, header));
    ASSERT_EQ(truncate(input.c_str(), off_t{44} + kDataBytes), 0);

    zb::test::RunResult result = run({zb::test::zbplay(), input, "-o", "/dev/null"});
    EXPECT_EQ(result.exit_code, 0) << result.out;
    // The whole 2-byte frames that fit the data's 0xFFFFFFFF - 68 bytes.
    EXPECT_NE(result.out.find("wrote:     /dev/null (811:35.773, 2147483613 frames)\n"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("zbplay: warning: " + input +
                              ": stopped at 811:35: the WAV holds 4 GiB, the most a WAVE file holds\n"),
              std::string::npos)
        << result.out;
}

}  // namespace
