/*
 * Supplies the tests with the paths of the build and source trees, which come from macros fixed at
 * compile time, and with places to write. scratch_dir hands out numbered folders under one
 * temporary root that is removed at program exit. CurrentFolder changes the working folder for as
 * long as the object lives.
 */
#include "support/test_paths.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace zb::test {

std::string progdir() { return ZB_BUILD_PROGDIR; }
std::string plugin_dir() { return progdir() + "/Plugins"; }
std::string stub_dir() { return ZB_BUILD_STUB_DIR; }
std::string test_player() { return ZB_BUILD_TEST_PLAYER; }
std::string source_dir() { return ZB_SOURCE_DIR; }

// Returns the text of the first bare fenced block after `after`, or "" when the marker or a fence
// is missing. A fence with a language name does not match as an opening.
std::string readme_code_block(const std::string &after)
{
    std::ifstream in(source_dir() + "/README.md");
    std::string readme{std::istreambuf_iterator<char>(in), {}};
    size_t at = readme.find(after);
    size_t start = at == std::string::npos ? at : readme.find("\n```\n", at);
    // A missing marker or fence passes npos down to the check below. Starting at start + 1 lets
    // both fences share a newline, so an empty block is found too.
    size_t end = start == std::string::npos ? start : readme.find("\n```\n", start + 1);
    if (end == std::string::npos)
        return "";
    // The fence pattern is 5 characters long. With start 100 and end 120 the text begins at 105
    // and has 16 characters, its last newline included.
    return readme.substr(start + 5, end + 1 - (start + 5));
}
std::string zbplay() { return progdir() + "/zbplay"; }

std::vector<std::string> zbplay_over(const std::string &plugins, const std::vector<std::string> &arguments)
{
    std::vector<std::string> all = {zbplay(), "--plugins", plugins};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return all;
}

namespace {

struct Scratch {
    std::filesystem::path root;
    ~Scratch()
    {
        // With an error code, a failed removal cannot throw out of the destructor.
        std::error_code ignored;
        if (!root.empty())
            std::filesystem::remove_all(root, ignored);
    }
};

}  // namespace

std::string scratch_dir()
{
    static Scratch scratch;
    static int counter = 0;
    if (scratch.root.empty()) {
        // mkdtemp replaces the X's in place, so `pattern` must be writable and afterwards holds
        // the real folder name.
        std::string pattern = (std::filesystem::temp_directory_path() / "zbtest-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        scratch.root = pattern;
    }
    // The counter gives every call a folder of its own: 0, 1, 2 and so on.
    std::filesystem::path dir = scratch.root / std::to_string(counter++);
    std::filesystem::create_directories(dir);
    return dir.string();
}

// The old folder is saved before the change. If the change throws, the destructor does not run,
// and there is nothing to restore.
CurrentFolder::CurrentFolder(const std::string &folder) : previous_(std::filesystem::current_path().string())
{
    std::filesystem::current_path(folder);
}

CurrentFolder::~CurrentFolder()
{
    // A destructor must not throw, so a previous folder that has since gone is ignored.
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
}

}  // namespace zb::test
