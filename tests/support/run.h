// Running a command of the build (zbplay) and catching what it printed,
// into a pipe or onto a terminal.
#ifndef TESTS_SUPPORT_RUN_H
#define TESTS_SUPPORT_RUN_H

#include <spawn.h>
#include <sys/types.h>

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

// Starts `arguments` (the program first) with `files` applied and SIGINT,
// SIGTERM, SIGHUP and SIGPIPE unblocked and at their defaults (a background
// job of a shell has SIGINT ignored, a test runner may ignore SIGPIPE), in a
// process group of its own when `own_group`; -1 when it cannot be started.
pid_t start_with_stop_signals(const std::vector<std::string> &arguments, const posix_spawn_file_actions_t &files,
                              bool own_group);

}  // namespace zb::test

#endif
