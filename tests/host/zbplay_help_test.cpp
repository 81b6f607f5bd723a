// zbplay's --help: the README's usage block shows it word for word, and it
// lists every exit code of the table with its meaning; --version.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/exit_codes.h"
#include "host/options.h"
#include "support/run.h"
#include "support/test_paths.h"

namespace {

// Blanks and line breaks as one blank: a meaning wrapped across lines
// reads as it stands in the table.
std::string one_line(const std::string &text)
{
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\n')
            out += c;
        else if (!out.empty() && out.back() != ' ')
            out += ' ';
    return out;
}

TEST(ZbplayHelp, TheReadmeShowsTheHelpText)
{
    zb::test::RunResult help = zb::test::run({zb::test::zbplay(), "--help"});
    ASSERT_EQ(help.exit_code, zb::host::exit_codes::kDone.code) << help.out;
    EXPECT_EQ(help.out, zb::host::help_text());
    std::string block = zb::test::readme_code_block("\n## zbplay\n");
    ASSERT_FALSE(block.empty()) << "no code block under \"## zbplay\" in README.md";
    EXPECT_EQ(block, help.out) << "README.md's usage block is not `zbplay --help`";
}

// The version CMake gives the project, and the plug-in folder that a run
// would use: beside zbplay by default, else as --plugins or --progdir say.
TEST(ZbplayHelp, VersionNamesTheProjectVersionAndThePluginFolder)
{
    const struct {
        std::vector<std::string> options;
        std::string folder;
    } cases[] = {
        {{}, zb::test::plugin_dir()},
        {{"--progdir", "/somewhere"}, "/somewhere/Plugins"},
        {{"--plugins", "plug-ins here"}, "plug-ins here"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> command = {zb::test::zbplay(), "--version"};
        command.insert(command.end(), c.options.begin(), c.options.end());
        zb::test::RunResult version = zb::test::run(command);
        EXPECT_EQ(version.exit_code, zb::host::exit_codes::kDone.code) << version.out;
        EXPECT_EQ(version.out, std::string("zbplay ") + ZB_PROJECT_VERSION + "\nplug-in folder: " + c.folder + "\n");
    }
}

TEST(ZbplayHelp, ListsEveryExitCode)
{
    std::string help = one_line(zb::host::help_text());
    for (const zb::host::ExitCode &end : zb::host::exit_codes::kAll) {
        std::string code = end.code == zb::host::exit_codes::kStopped.code ? "128+N" : std::to_string(end.code);
        EXPECT_NE(help.find(" " + code + " " + std::string(end.meaning)), std::string::npos) << end.meaning;
    }
}

}  // namespace
