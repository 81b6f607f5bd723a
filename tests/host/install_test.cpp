// `cmake --install` lays out a player tree that runs from any folder: zbplay
// finds its platform library, its plug-ins, the engine modules and the MIDI
// configuration beside itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "fixtures/bs_fixture.h"
#include "fixtures/fixture.h"
#include "fixtures/gym_fixture.h"
#include "fixtures/midi_file.h"
#include "fixtures/psf_fixture.h"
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

// Fault: installed in `Apps: zb`, zbplay loaded no plug-in ("no plug-ins in
// .../Apps: zb/Plugins") for every file. A ':' in the install folder, in the
// folder played from and in the file's name is part of those names.
TEST(Install, LaysOutAPlayerThatRunsFromAnotherFolder)
{
    fs::path scratch = zb::test::scratch_dir();
    fs::path player = scratch / "Apps: zb";
    zb::test::RunResult installed = run({ZB_CMAKE_COMMAND, "--install", ZB_BUILD_DIR, "--prefix", player.string()});
    ASSERT_EQ(installed.exit_code, 0) << installed.out;

    EXPECT_EQ(files_in(player / "Plugins"), files_in(zb::test::plugin_dir()));
    for (const char *data : {"ZBPSF.bin", "ZB_YMAmp.bin", "ZB_BS.bin", "timidity/timidity.cfg"})
        EXPECT_TRUE(fs::is_regular_file(player / "Plugins" / "data" / data)) << data;

    // Files that need each kind of installed part: a plug-in, the engine
    // modules in Plugins/data (a process-style one reading a path, another
    // reading the image, an in-place one), and the MIDI configuration.
    fs::path elsewhere = scratch / "Disc 1: Live";
    fs::create_directories(elsewhere);
    zb::fixtures::gym::GymStream gym;
    gym.fm_tone(0, 1083, 4).wait(60);
    const struct {
        const char *name;
        zb::fixtures::Bytes bytes;
    } files[] = {
        {"Art: tone.wav", zb::fixtures::wave_pcm16(zb::fixtures::sine(440, 8000, 8000), 1, 8000)},
        {"Art: tone.psf", zb::fixtures::psf::driver_song({.tags = "length=0:01\nfade=0\n"})},
        {"Art: note.bs", zb::fixtures::bs::file(zb::fixtures::bs::one_note({.note = 13, .instrument = 1},
                                                                           zb::fixtures::bs::looped_sine()))},
        {"Art: tone.gym", zb::fixtures::gym::gym_file(gym.bytes(), zb::fixtures::gym::Wrapping::Bare)},
        {"Art: note.mid", zb::fixtures::midi::single_note(0, 69, 0.0, 0.5)},
    };
    for (const auto &file : files)
        ASSERT_TRUE(zb::fixtures::write_file((elsewhere / file.name).string(), file.bytes));

    // Fault: with its "Plugins" renamed "plugins", the tree found no
    // plug-in folder (exit 6), although the platform finds every other
    // folder of the player's whatever its case.
    for (const char *folder : {"Plugins", "plugins"}) {
        SCOPED_TRACE(folder);
        if (!fs::exists(player / folder))
            fs::rename(player / "Plugins", player / folder);
        for (const auto &file : files) {
            SCOPED_TRACE(file.name);
            std::string output = std::string(file.name) + ".out.wav";
            zb::test::RunResult played = run({"/bin/sh", "-c", "cd \"$1\" && \"$2\" -q \"$3\" -o \"$4\"", "sh",
                                              elsewhere.string(), (player / "zbplay").string(), file.name, output});
            ASSERT_EQ(played.exit_code, 0) << played.out;
            zb::test::Wav wav;
            ASSERT_TRUE(zb::test::read_wav((elsewhere / output).string(), wav));
            EXPECT_GT(wav.frames(), 0u);
            EXPECT_GT(zb::test::rms(zb::test::channel(wav.samples, wav.channels, 0)), 100.0) << "silent";
        }
        zb::test::RunResult version = run({(player / "zbplay").string(), "--version"});
        EXPECT_NE(version.out.find("plug-in folder: " + (player / folder).string() + "\n"), std::string::npos)
            << version.out;
    }
}

}  // namespace
