// zbplay run under a limit on its memory (`ulimit -v` or `ulimit -d`), a few
// runs at a time: what each said and how it ended.
#ifndef TESTS_SUPPORT_LIMITED_RUN_H
#define TESTS_SUPPORT_LIMITED_RUN_H

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace zb::test {

// The exit code of a run whose program could not be started: the system's
// loader ends a process whose libraries do not fit before its code runs.
constexpr int kLoaderFailed = 127;

struct LimitedRun {
    size_t limit_kib = 0;
    pid_t pid = 0;
    std::string output;  // where its standard output and error went
    std::string wav;     // the WAV it was told to write
    int status = 0;      // as waitpid gives it
    std::string said;
};

// What this process has mapped, in bytes: its whole address space, or its
// data (the heap and its private writable mappings).
size_t mapped_bytes(bool data_only = false);

// Runs `arguments` (the program first) once per limit of `limits_kib`, with
// `resource` (RLIMIT_AS or RLIMIT_DATA) held to it and "-o DIR/LIMIT.wav"
// added, its output into DIR/LIMIT.txt.
std::vector<LimitedRun> run_limited(int resource, const std::vector<size_t> &limits_kib,
                                    const std::vector<std::string> &arguments, const std::string &dir);

}  // namespace zb::test

#endif
