// Running a command of the build (zbplay) and catching what it printed,
// into a pipe or onto a terminal.
#ifndef TESTS_SUPPORT_RUN_H
#define TESTS_SUPPORT_RUN_H

#include <string>
#include <vector>

namespace zb::test {

struct RunResult {
    int exit_code = -1;
    std::string out;  // standard output and standard error together
};

RunResult run(const std::vector<std::string> &arguments);

// Runs the command in a session of its own whose controlling terminal is a
// fresh pseudo-terminal (raw: the bytes pass as written), its standard
// input, output and error; `out` holds every byte the terminal got.
RunResult run_on_terminal(const std::vector<std::string> &arguments);

}  // namespace zb::test

#endif
