// The README's folder recipe, taken from README.md as written and run over a
// small collection the way a user keeps one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <thread>

#include "fixtures/au_file.h"
#include "fixtures/fixture.h"
#include "fixtures/tool_encoded.h"
#include "fixtures/wave_file.h"
#include "support/audio.h"
#include "support/run.h"
#include "support/test_paths.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;
using zb::fixtures::Bytes;

// Every regular file under `folder`, through linked folders, with its bytes.
std::map<std::string, std::string> files_under(const std::string &folder)
{
    std::map<std::string, std::string> files;
    for (const fs::directory_entry &entry :
         fs::recursive_directory_iterator(folder, fs::directory_options::follow_directory_symlink))
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            files[entry.path().string()] = std::string{std::istreambuf_iterator<char>(in), {}};
        }
    return files;
}

// The recipe block of README.md.
std::string recipe()
{
    std::string block = zb::test::readme_code_block("A whole folder tree");
    EXPECT_NE(block.find("find "), std::string::npos) << "no recipe block in README.md";
    return block;
}

// The recipe as a user pastes it: in their shell, from the source folder
// `dir`, with `dir`/home as the home folder and `dir` for temporary files.
std::vector<std::string> recipe_command(const std::string &dir)
{
    return {"/usr/bin/env", "HOME=" + dir + "/home",          "TMPDIR=" + dir, "/bin/bash",
            "-c",           "cd \"$1\" || exit\n" + recipe(), "recipe",        dir};
}

// The lines of `text` that start with `start`.
size_t lines_starting(const std::string &text, const std::string &start)
{
    size_t count = text.compare(0, start.size(), start) == 0;
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
        count += text.compare(at + 1, start.size(), start) == 0;
    return count;
}

// Fault: as written, the recipe found nothing when ~/Music was a link, wrote
// an extensionless FLAC's WAV over the user's own WAV of the same name, called
// every cover picture "zbplay failed (exit 3)", and failed on a name with no
// room left for ".wav". Then: two long names that began alike met at one WAV
// (the second named as existing), a file reached twice through a link was
// named as existing for the WAV just made, and names were printed raw, so
// that a line end in one forged a line of the recipe's.
TEST(ReadmeRecipe, DecodesACollectionAndChangesNoFileButItsNewWavs)
{
    std::string dir = zb::test::scratch_dir();
    std::string collection = dir + "/collection", artist = collection + "/Artist", elsewhere = dir + "/elsewhere";
    fs::create_directories(artist);
    fs::create_directories(elsewhere);
    fs::create_directories(dir + "/home");
    fs::create_directories(dir + "/build/release");
    fs::create_directory_symlink(zb::test::progdir(), dir + "/build/release/player");
    fs::create_directory_symlink(collection, dir + "/home/Music");
    fs::create_directory_symlink(elsewhere, collection + "/Linked");
    fs::create_directory_symlink(elsewhere, collection + "/Linked again");  // the same files once more

    Bytes flac =
        zb::fixtures::encode_with_tool(zb::fixtures::wave_pcm16(zb::fixtures::sine(440, 44100, 44100), 1, 44100),
                                       {"flac", "-s", "-f", "-o", "{out}", "{in}"}, ".flac");
    ASSERT_FALSE(flac.empty());
    // 123 two-byte letters and "xyz.flac": 254 bytes, no room for ".wav";
    // another that differs only past the cut.
    std::string letters;
    for (int i = 0; i < 123; ++i)
        letters += "Ж";
    const std::string long_name = letters + "xyz.flac", long_twin = letters + "abc.flac";
    const std::string odd_name = "it's a \"test\" $(x) & 100%.flac";
    // A damaged file whose name would print a recipe's line of its own, and
    // one named to drive the terminal, with a byte that is not UTF-8.
    const std::string forger = "bad\nzbplay failed (exit 0): fine.flac", escape = "\033[2J\xff\r.flac";
    ASSERT_TRUE(zb::fixtures::write_file(artist + "/Track 1", flac));  // a FLAC that ZB_FLAC takes by its bytes
    ASSERT_TRUE(zb::fixtures::write_file(artist + "/Track 1.wav", Bytes(100, 'u')));  // the user's own
    ASSERT_TRUE(zb::fixtures::write_file(artist + "/cover.jpg", Bytes(3000, 0xA5)));
    ASSERT_TRUE(zb::fixtures::write_file(artist + "/" + long_name, flac));
    ASSERT_TRUE(zb::fixtures::write_file(artist + "/" + long_twin, flac));
    ASSERT_TRUE(zb::fixtures::write_file(artist + "/" + odd_name, flac));
    ASSERT_TRUE(
        zb::fixtures::write_file(artist + "/broken.flac", {'f', 'L', 'a', 'C', 0, 0, 0, 34, 'j', 'u', 'n', 'k'}));
    ASSERT_TRUE(zb::fixtures::write_file(elsewhere + "/song.flac", flac));
    const zb::fixtures::Bytes damaged = {'f', 'L', 'a', 'C', 0, 0, 0, 34, 'j', 'u', 'n', 'k'};
    ASSERT_TRUE(zb::fixtures::write_file(artist + "/" + forger, damaged));
    ASSERT_TRUE(zb::fixtures::write_file(artist + "/" + escape, damaged));
    std::map<std::string, std::string> before = files_under(collection);
    ASSERT_EQ(before.size(), 11u);

    zb::test::RunResult result = zb::test::run(recipe_command(dir));
    EXPECT_EQ(result.exit_code, 0) << result.out;

    std::string music = dir + "/home/Music";
    EXPECT_NE(result.out.find("not decoded, " + music + "/Artist/Track 1.wav exists: " + music + "/Artist/Track 1\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(lines_starting(result.out, "not decoded"), 1u) << result.out;
    EXPECT_NE(result.out.find("zbplay failed (exit 4): " + music + "/Artist/broken.flac\n"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("zbplay failed (exit 4): " + music + "/Artist/bad?zbplay failed (exit 0): fine.flac\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("zbplay failed (exit 4): " + music + "/Artist/?[2J??.flac\n"), std::string::npos)
        << result.out;
    EXPECT_EQ(lines_starting(result.out, "zbplay failed (exit 0)"), 0u) << "a forged line\n" << result.out;
    EXPECT_EQ(result.out.find_first_of("\033\r\xff"), std::string::npos) << "a name's bytes raw\n" << result.out;
    EXPECT_EQ(result.out.find("cover.jpg"), std::string::npos) << "no plug-in plays it: nothing to say\n" << result.out;
    // Each failure's line, and zbplay's own line under it.
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 7) << result.out;

    std::map<std::string, std::string> after = files_under(collection);
    std::set<std::string> made;
    for (const auto &[path, bytes] : after) {
        auto old = before.find(path);
        if (old == before.end())
            made.insert(path);
        else
            EXPECT_TRUE(bytes == old->second) << path << " changed";
    }
    EXPECT_EQ(after.size(), before.size() + made.size()) << "a file is gone";
    // Cut to 240 bytes, then back to a character's start (the cut drops the
    // last character whole, or what is left of one), and told apart by the
    // whole name's checksum.
    std::string cut_name;
    for (int i = 0; i < 119; ++i)
        cut_name += "Ж";
    std::set<std::string> cut;
    for (const std::string &path : made)
        if (path.starts_with(artist + "/" + cut_name + "~") && path.ends_with(".wav") &&
            path.size() <= artist.size() + 1 + 255)
            cut.insert(path);
    EXPECT_EQ(cut.size(), 2u) << "the two long names, two WAVs";
    // One WAV beside song.flac, seen through both links.
    std::set<std::string> wanted = {artist + "/" + odd_name + ".wav", collection + "/Linked/song.flac.wav",
                                    collection + "/Linked again/song.flac.wav"};
    wanted.insert(cut.begin(), cut.end());
    EXPECT_EQ(made, wanted);
    for (const std::string &path : made) {
        zb::test::Wav wav;
        ASSERT_TRUE(zb::test::read_wav(path, wav)) << path;
        EXPECT_EQ(wav.frames(), 44100u) << path;
    }
}

// Starts `arguments` in a process group of its own with the stop signals
// at their defaults, standard output and error into `log`.
pid_t start_group(const std::vector<std::string> &arguments, const std::string &log)
{
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
    pid_t child = zb::test::start_with_stop_signals(arguments, files, true);
    posix_spawn_file_actions_destroy(&files);
    return child;
}

// The size of the WAV that the recipe writes under a hidden name in
// `folder`, 0 while there is none.
uintmax_t hidden_wav_size(const std::string &folder)
{
    std::error_code error;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder, error))
        if (entry.path().filename().string().starts_with(".zbplay-"))
            return entry.file_size(error);
    return 0;
}

// Fault: Ctrl-C while the recipe decoded a long song killed its shell
// before it could clean up: a valid WAV of part of the song stayed under its
// final name, and every later run named the song as decoded ("not decoded,
// ... exists"). Stopped by SIGINT to its process group while it decodes, the
// recipe leaves no WAV under the song's name and none hidden; run again, it
// decodes the song whole.
TEST(ReadmeRecipe, AStoppedRunLeavesNoPartWavAndTheNextRunDecodesTheSong)
{
    std::string dir = zb::test::scratch_dir(), music = dir + "/home/Music";
    fs::create_directories(music);
    fs::create_directories(dir + "/build/release");
    fs::create_directory_symlink(zb::test::progdir(), dir + "/build/release/player");
    // Ten minutes of 8-bit mono at 8000 Hz: 9.6 MB of WAV to write.
    constexpr uint32_t kFrames = 10 * 60 * 8000;
    zb::fixtures::AuFormat format;
    format.encoding = 2;
    ASSERT_TRUE(zb::fixtures::write_file(music + "/long.au",
                                         zb::fixtures::au_file(format, zb::fixtures::Bytes(kFrames, 0x20))));

    pid_t group = start_group(recipe_command(dir), dir + "/first.log");
    ASSERT_GT(group, 0);
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (hidden_wav_size(music) < (1u << 20) && waitpid(group, nullptr, WNOHANG) == 0 &&
           std::chrono::steady_clock::now() < give_up)
        std::this_thread::yield();
    // Held still while the signal goes out, so that it comes while zbplay
    // decodes however fast it decodes.
    ASSERT_EQ(kill(-group, SIGSTOP), 0) << "the recipe ended before it could be stopped";
    EXPECT_GE(hidden_wav_size(music), 1u << 20) << "the recipe ended before it could be stopped";
    kill(-group, SIGINT);
    kill(-group, SIGCONT);
    int status = 0;
    waitpid(group, &status, 0);
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a stopped run";
    // The recipe's shell outlives the user's: it cleans up once zbplay ends.
    give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (kill(-group, 0) == 0 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (const auto &[path, bytes] : files_under(music))
        EXPECT_EQ(path, music + "/long.au") << "left after the stop";

    zb::test::RunResult again = zb::test::run(recipe_command(dir));
    EXPECT_EQ(again.exit_code, 0) << again.out;
    EXPECT_EQ(again.out, "") << "nothing named as decoded";
    zb::test::Wav wav;
    ASSERT_TRUE(zb::test::read_wav(music + "/long.au.wav", wav));
    EXPECT_EQ(wav.frames(), kFrames);
}

}  // namespace
