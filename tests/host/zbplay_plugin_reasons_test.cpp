// The plug-ins' reasons that show a name or a file's bytes: whatever the
// name or the bytes hold, zbplay prints as many lines as for a plain name,
// and nothing that drives a terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/fixture.h"
#include "fixtures/ra_file.h"
#include "host/stream.h"
#include "support/plugin_stream.h"
#include "support/run.h"
#include "support/test_paths.h"

namespace {

using zb::fixtures::Bytes;

// Four bytes each, so that a codec's FourCC can be one: a plain piece, one
// with a line end (that would start a line of its own) and one with an
// escape sequence (that would clear the screen).
struct Piece {
    const char *name;
    std::string bytes;
};
const Piece kPieces[] = {{"plain", "plai"}, {"line end", "a\nzb"}, {"escape", "\x1b[2J"}};

size_t lines_of(const std::string &text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// zbplay run from `folder` (the current folder the plug-ins look in).
zb::test::RunResult run_in(const std::string &folder, const std::vector<std::string> &arguments)
{
    std::vector<std::string> command = {"/bin/sh", "-c", "cd \"$1\" && shift && exec \"$@\"", "sh", folder};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return zb::test::run(command);
}

// Fault: a RealAudio codec named "x\nzb" printed a line of its own,
// "zbplay: zb", where it plays 14.4, 28.8 and AC-3", and a player folder
// whose name held a line end forged a line in ZB_MIDI's reason; the bytes
// of a name passed to the terminal as written.
TEST(ZbplayPluginReasons, ANameOrAFilesBytesAddsNoLine)
{
    struct Row {
        const char *name;
        const char *reason;  // a part of the plug-in's line, to know it was given
        // Makes the case's files in `dir` with `piece` in them; the run.
        std::function<std::vector<std::string>(const std::string &dir, const std::string &piece)> make;
    };
    const std::string plugins = zb::test::plugin_dir();
    const Row rows[] = {
        {"ZB_RA: a codec's FourCC", "where it plays 14.4, 28.8 and AC-3",
         [&](const std::string &dir, const std::string &piece) -> std::vector<std::string> {
             zb::fixtures::write_file(dir + "/song.ra",
                                      zb::fixtures::ra::bare_file({.version = 4, .fourcc = piece}, Bytes(200, 0)));
             return {"--plugins", plugins, dir + "/song.ra", "-o", dir + "/out.wav"};
         }},
        {"ZB_VTX: the file's name", "ends in its header",
         [&](const std::string &dir, const std::string &piece) -> std::vector<std::string> {
             std::string song = dir + "/" + piece + ".vtx";
             zb::fixtures::write_file(song, Bytes{'a', 'y', 0, 0});
             return {"--plugins", plugins, song, "-o", dir + "/out.wav"};
         }},
        {"ZB_MIDI: the folders it looked in", "missing file timidity.cfg",
         [&](const std::string &dir, const std::string &piece) -> std::vector<std::string> {
             std::string progdir = dir + "/player " + piece;
             std::filesystem::create_directories(progdir + "/Plugins/data");
             zb::fixtures::write_file(dir + "/song.mid", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 0x60});
             return {"--plugins", plugins, "--progdir", progdir, dir + "/song.mid", "-o", dir + "/out.wav"};
         }},
        {"a bridge: its engine module's folder", "which is not part of the system",
         [&](const std::string &dir, const std::string &piece) -> std::vector<std::string> {
             std::string progdir = dir + "/player " + piece;
             std::filesystem::create_directories(progdir + "/Plugins/data");
             zb::fixtures::write_file(dir + "/tune.mod", Bytes(2048, 0));
             return {"--plugins", plugins, "--progdir", progdir, dir + "/tune.mod", "-o", dir + "/out.wav"};
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        size_t plain_lines = 0;
        for (const Piece &piece : kPieces) {
            SCOPED_TRACE(piece.name);
            std::string dir = zb::test::scratch_dir();
            std::string here = dir + "/here " + piece.bytes;  // the current folder too
            std::filesystem::create_directories(here);
            std::vector<std::string> arguments = row.make(dir, piece.bytes);
            arguments.insert(arguments.begin(), zb::test::zbplay());
            zb::test::RunResult result = run_in(here, arguments);
            ASSERT_NE(result.out.find(row.reason), std::string::npos) << result.out;
            if (piece.bytes == kPieces[0].bytes)
                plain_lines = lines_of(result.out);
            EXPECT_EQ(lines_of(result.out), plain_lines) << result.out;
            EXPECT_EQ(result.out.find('\x1b'), std::string::npos) << result.out;
        }
    }
}

// The reason that a plug-in gives of a path it cannot find (a file that
// went between the test and the open), as zbplay takes it.
TEST(ZbplayPluginReasons, APathInAPluginsReasonIsOneLine)
{
    std::string dir = zb::test::scratch_dir();
    for (const Piece &piece : kPieces) {
        SCOPED_TRACE(piece.name);
        std::string gone = dir + "/" + piece.bytes + ".hvl";
        zb::host::Stream hvl(zb::test::built_plugin("ZB_HVL.zbplug"));
        std::string error;
        EXPECT_FALSE(hvl.open(gone, 1, error));
        EXPECT_NE(error.find("Unable to find"), std::string::npos) << error;
        EXPECT_EQ(error.find_first_of("\n\x1b"), std::string::npos) << error;
    }
}

}  // namespace
