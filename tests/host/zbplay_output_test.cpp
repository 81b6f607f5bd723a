// What zbplay leaves behind: never its own input overwritten, and a WAV whose
// header tells its length at every stop (a signal, a full disk, a size
// limit, a pipe that closes).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "fixtures/fixture.h"
#include "support/audio.h"
#include "support/run.h"
#include "support/test_paths.h"

extern char **environ;

namespace {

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

std::vector<std::string> zbplay(std::initializer_list<std::string> arguments)
{
    std::vector<std::string> all = {zb::test::zbplay(), "--plugins", zb::test::stub_dir()};
    all.insert(all.end(), arguments);
    return all;
}

// A shell command line running zbplay over the stub plug-ins.
std::string zbplay_command(const std::string &arguments)
{
    std::string command = "'";
    command.append(zb::test::zbplay()).append("' --plugins '").append(zb::test::stub_dir()).append("' ");
    return command.append(arguments);
}

zb::test::RunResult shell(const std::string &command) { return run({"/bin/sh", "-c", command}); }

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
        {in_dir + zbplay_command("song.wav"), "song.wav is the input file; choose another name with -o"},
    };
    for (const auto &c : cases) {
        zb::test::RunResult result = shell(c.command);
        EXPECT_EQ(result.exit_code, 5) << c.command << "\n" << result.out;
        EXPECT_NE(result.out.find(c.named), std::string::npos) << result.out;
        EXPECT_TRUE(read_bytes(input) == before) << c.command;
    }
}

// Writes that fail stop at once with the system's reason, and leave a WAV
// cut to its last whole frame with sizes to match.
TEST(ZbplayOutput, FailedWritesNameTheReasonAndLeaveAValidWav)
{
    std::string dir = zb::test::scratch_dir();
    std::string input = write_tone(dir, "tone.zbtone", 5000);
    zb::test::RunResult full = run(zbplay({input, "-o", "/dev/full"}));
    EXPECT_EQ(full.exit_code, 5) << full.out;
    EXPECT_NE(full.out.find("No space left on device"), std::string::npos) << full.out;

    zb::test::RunResult missing = run(zbplay({input, "-o", dir + "/nowhere/out.wav"}));
    EXPECT_EQ(missing.exit_code, 5) << missing.out;
    EXPECT_NE(missing.out.find("No such file or directory"), std::string::npos) << missing.out;

    // 101 blocks of 512 bytes: the limit falls inside a frame.
    std::string output = dir + "/limited.wav";
    zb::test::RunResult limited = shell("ulimit -f 101 && " + zbplay_command("'" + input + "' -o '" + output + "'"));
    EXPECT_EQ(limited.exit_code, 5) << limited.out;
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

// Starts zbplay with SIGINT and SIGTERM at their defaults (a background job
// of a shell would have SIGINT ignored).
pid_t start_zbplay(const std::vector<std::string> &arguments)
{
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::vector<char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = -1;
    if (posix_spawn(&child, argv[0], &files, &attributes, argv.data(), environ) != 0)
        child = -1;
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    return child;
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
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal_number);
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

}  // namespace
