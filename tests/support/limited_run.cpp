/*
 * Runs one command under a series of memory limits and collects what each run printed and its wait
 * status. run_limited starts a batch of children through start_limited, then reaps that whole
 * batch before it starts the next. mapped_bytes measures the calling process itself, through
 * Linux's /proc.
 */
#include "support/limited_run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace zb::test {

// Finds the line of the wanted field and converts its kB figure, so 2048 becomes 2097152. The
// answer is 0 when the file cannot be opened or has no such line.
size_t mapped_bytes(bool data_only)
{
    FILE *status = fopen("/proc/self/status", "r");
    char line[256];
    size_t kib = 0;
    const char *field = data_only ? "VmData:" : "VmSize:";
    while (status && fgets(line, sizeof line, status))
        if (strncmp(line, field, strlen(field)) == 0)
            sscanf(line + strlen(field), "%zu", &kib);
    if (status)
        fclose(status);
    return kib * 1024;
}
namespace {

pid_t start_limited(int resource, size_t kib, const std::vector<std::string> &arguments, const std::string &output)
{
    pid_t child = fork();
    // The parent leaves here with the child's pid; everything below runs in the child, so the
    // redirection and the limit do not touch the test program.
    if (child != 0)
        return child;
    int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    // Soft and hard limit are equal, so an unprivileged program cannot raise its own. Limits
    // survive execv.
    rlimit limit = {kib * 1024, kib * 1024};
    setrlimit(resource, &limit);
    std::vector<char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and the buffered output that
    // the child copied from the test program.
    _exit(kLoaderFailed);
}

}  // namespace

std::vector<LimitedRun> run_limited(int resource, const std::vector<size_t> &limits_kib,
                                    const std::vector<std::string> &arguments, const std::string &dir)
{
    // Bounds the children alive at a time: 20 limits run as batches of 8, 8 and 4.
    constexpr size_t kAtOnce = 8;
    std::vector<LimitedRun> runs;
    for (size_t first = 0; first < limits_kib.size(); first += kAtOnce) {
        size_t end = std::min(first + kAtOnce, limits_kib.size());
        for (size_t i = first; i < end; ++i) {
            // The limit names the files, so the limits of one call must differ for the runs to
            // keep separate output.
            std::string base = dir + "/" + std::to_string(limits_kib[i]);
            LimitedRun run;
            run.limit_kib = limits_kib[i];
            run.output = base + ".txt";
            run.wav = base + ".wav";
            std::vector<std::string> with_output = arguments;
            with_output.insert(with_output.end(), {"-o", run.wav});
            run.pid = start_limited(resource, run.limit_kib, with_output, run.output);
            runs.push_back(run);
        }
        for (size_t i = first; i < end; ++i) {
            // One run was added per limit, in order, so `i` indexes both lists. The output is read
            // after the wait, when the child has finished writing.
            LimitedRun &run = runs[i];
            waitpid(run.pid, &run.status, 0);
            std::ifstream in(run.output);
            run.said.assign(std::istreambuf_iterator<char>(in), {});
        }
    }
    return runs;
}

}  // namespace zb::test
