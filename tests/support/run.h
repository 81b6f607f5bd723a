// Running a command of the build (zbplay) and catching what it printed.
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

}  // namespace zb::test

#endif
