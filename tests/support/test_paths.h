// Where the build put the player's folder and the test plug-ins.
#ifndef TESTS_SUPPORT_TEST_PATHS_H
#define TESTS_SUPPORT_TEST_PATHS_H

#include <string>
#include <vector>

namespace zb::test {

std::string progdir();      // the build's player folder (zbplay, Plugins/)
std::string plugin_dir();   // progdir()/Plugins
std::string stub_dir();     // the frame's test plug-ins
std::string test_player();  // a player folder whose Plugins/data holds the bridges' test modules
std::string source_dir();
// The first code block after `after` in the source's README.md, its lines
// without the fences; "" when there is none.
std::string readme_code_block(const std::string &after);
std::string zbplay();  // the zbplay command
// zbplay over the plug-in folder `plugins`, then `arguments`, as a command line.
std::vector<std::string> zbplay_over(const std::string &plugins, const std::vector<std::string> &arguments);
// A fresh empty folder for one test's files, removed at exit.
std::string scratch_dir();

// The process's current folder is `folder` while this lasts: files are
// played by names relative to it, as a user in that folder types them.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::string &folder);
    ~CurrentFolder();
    CurrentFolder(const CurrentFolder &) = delete;
    CurrentFolder &operator=(const CurrentFolder &) = delete;

private:
    std::string previous_;
};

}  // namespace zb::test

#endif
