// The README's folder recipe, taken from README.md as written and run over a
// small collection the way a user keeps one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "fixtures/fixture.h"
#include "fixtures/tool_encoded.h"
#include "fixtures/wave_file.h"
#include "support/audio.h"
#include "support/run.h"
#include "support/test_paths.h"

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

// Fault: as written, the recipe found nothing when ~/Music was a link, wrote
// an extensionless FLAC's WAV over the user's own WAV of the same name, called
// every cover picture "zbplay failed (exit 3)", and failed on a name with no
// room left for ".wav".
TEST(ReadmeRecipe, DecodesACollectionAndChangesNoFileButItsNewWavs)
{
    std::string block = zb::test::readme_code_block("A whole folder tree");
    ASSERT_NE(block.find("find "), std::string::npos) << "no recipe block in README.md";

    std::string dir = zb::test::scratch_dir();
    std::string collection = dir + "/collection", artist = collection + "/Artist", elsewhere = dir + "/elsewhere";
    fs::create_directories(artist);
    fs::create_directories(elsewhere);
    fs::create_directories(dir + "/home");
    fs::create_directories(dir + "/build/release");
    fs::create_directory_symlink(zb::test::progdir(), dir + "/build/release/player");
    fs::create_directory_symlink(collection, dir + "/home/Music");
    fs::create_directory_symlink(elsewhere, collection + "/Linked");

    Bytes flac =
        zb::fixtures::encode_with_tool(zb::fixtures::wave_pcm16(zb::fixtures::sine(440, 44100, 44100), 1, 44100),
                                       {"flac", "-s", "-f", "-o", "{out}", "{in}"}, ".flac");
    ASSERT_FALSE(flac.empty());
    // 123 two-byte letters and "xyz.flac": 254 bytes, no room for ".wav".
    std::string long_name;
    for (int i = 0; i < 123; ++i)
        long_name += "Ж";
    long_name += "xyz.flac";
    const std::string odd_name = "it's a \"test\" $(x) & 100%.flac";
    ASSERT_TRUE(zb::fixtures::write_file(artist + "/Track 1", flac));  // a FLAC that ZB_FLAC takes by its bytes
    ASSERT_TRUE(zb::fixtures::write_file(artist + "/Track 1.wav", Bytes(100, 'u')));  // the user's own
    ASSERT_TRUE(zb::fixtures::write_file(artist + "/cover.jpg", Bytes(3000, 0xA5)));
    ASSERT_TRUE(zb::fixtures::write_file(artist + "/" + long_name, flac));
    ASSERT_TRUE(zb::fixtures::write_file(artist + "/" + odd_name, flac));
    ASSERT_TRUE(
        zb::fixtures::write_file(artist + "/broken.flac", {'f', 'L', 'a', 'C', 0, 0, 0, 34, 'j', 'u', 'n', 'k'}));
    ASSERT_TRUE(zb::fixtures::write_file(elsewhere + "/song.flac", flac));
    std::map<std::string, std::string> before = files_under(collection);
    ASSERT_EQ(before.size(), 7u);

    // The block as a user pastes it: in their shell, from the source folder.
    zb::test::RunResult result = zb::test::run(
        {"/usr/bin/env", "HOME=" + dir + "/home", "/bin/bash", "-c", "cd \"$1\" || exit\n" + block, "recipe", dir});
    EXPECT_EQ(result.exit_code, 0) << result.out;

    std::string music = dir + "/home/Music";
    EXPECT_NE(result.out.find("not decoded, " + music + "/Artist/Track 1.wav exists: " + music + "/Artist/Track 1\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("zbplay failed (exit 4): " + music + "/Artist/broken.flac\n"), std::string::npos)
        << result.out;
    EXPECT_EQ(result.out.find("cover.jpg"), std::string::npos) << "no plug-in plays it: nothing to say\n" << result.out;
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 3) << result.out;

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
    // Cut to 240 bytes, then back to a character's start: the cut drops the
    // last character whole, or what is left of one.
    std::string cut_name;
    for (int i = 0; i < 119; ++i)
        cut_name += "Ж";
    const std::set<std::string> wanted = {artist + "/" + cut_name + ".wav", artist + "/" + odd_name + ".wav",
                                          collection + "/Linked/song.flac.wav"};
    EXPECT_EQ(made, wanted);
    for (const std::string &path : made) {
        zb::test::Wav wav;
        ASSERT_TRUE(zb::test::read_wav(path, wav)) << path;
        EXPECT_EQ(wav.frames(), 44100u) << path;
    }
}

}  // namespace
