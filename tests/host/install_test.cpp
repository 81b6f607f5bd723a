// `cmake --install` lays out a player tree that runs from any folder: zbplay
// finds its platform library, its plug-ins, the engine modules and the MIDI
// configuration beside itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "fixtures/fixture.h"
#include "fixtures/gym_fixture.h"
#include "fixtures/midi_file.h"
#include "fixtures/wave_file.h"
#include "support/audio.h"
#include "support/run.h"
#include "support/test_paths.h"

namespace {

namespace fs = std::filesystem;
using zb::test::run;

std::vector<std::string> files_in(const fs::path &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        if (entry.is_regular_file())
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Install, LaysOutAPlayerThatRunsFromAnotherFolder)
{
    fs::path scratch = zb::test::scratch_dir();
    fs::path player = scratch / "player";
    zb::test::RunResult installed = run({ZB_CMAKE_COMMAND, "--install", ZB_BUILD_DIR, "--prefix", player.string()});
    ASSERT_EQ(installed.exit_code, 0) << installed.out;

    EXPECT_EQ(files_in(player / "Plugins"), files_in(zb::test::plugin_dir()));
    for (const char *data : {"ZBPSF.bin", "ZB_YMAmp.bin", "ZB_BS.bin", "timidity/timidity.cfg"})
        EXPECT_TRUE(fs::is_regular_file(player / "Plugins" / "data" / data)) << data;

    // Three files that need the three kinds of installed part: a plug-in,
    // an engine module in Plugins/data, and the MIDI configuration.
    fs::path elsewhere = scratch / "elsewhere";
    fs::create_directories(elsewhere);
    std::vector<int16_t> tone = zb::fixtures::sine(440, 8000, 8000);
    ASSERT_TRUE(zb::fixtures::write_file((elsewhere / "tone.wav").string(), zb::fixtures::wave_pcm16(tone, 1, 8000)));
    zb::fixtures::gym::GymStream gym;
    gym.fm_tone(0, 1083, 4).wait(60);
    ASSERT_TRUE(zb::fixtures::write_file((elsewhere / "tone.gym").string(),
                                         zb::fixtures::gym::gym_file(gym.bytes(), zb::fixtures::gym::Wrapping::Bare)));
    ASSERT_TRUE(
        zb::fixtures::write_file((elsewhere / "note.mid").string(), zb::fixtures::midi::single_note(0, 69, 0.0, 0.5)));

    // Fault: with its "Plugins" renamed "plugins", the tree found no
    // plug-in folder (exit 6), although the platform finds every other
    // folder of the player's whatever its case.
    for (const char *folder : {"Plugins", "plugins"}) {
        SCOPED_TRACE(folder);
        if (!fs::exists(player / folder))
            fs::rename(player / "Plugins", player / folder);
        for (const char *name : {"tone.wav", "tone.gym", "note.mid"}) {
            std::string command = "cd '" + elsewhere.string() + "' && '" + (player / "zbplay").string() + "' -q " +
                                  name + " -o " + name + ".out.wav";
            zb::test::RunResult played = run({"/bin/sh", "-c", command});
            ASSERT_EQ(played.exit_code, 0) << name << ": " << played.out;
            zb::test::Wav wav;
            ASSERT_TRUE(zb::test::read_wav((elsewhere / (std::string(name) + ".out.wav")).string(), wav)) << name;
            EXPECT_GT(wav.frames(), 0u) << name;
            EXPECT_GT(zb::test::rms(zb::test::channel(wav.samples, wav.channels, 0)), 100.0)
                << name << " is not silent";
        }
        zb::test::RunResult version = run({(player / "zbplay").string(), "--version"});
        EXPECT_NE(version.out.find("plug-in folder: " + (player / folder).string() + "\n"), std::string::npos)
            << version.out;
    }
}

}  // namespace
