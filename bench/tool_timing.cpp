/*
 * Times a plug-in decoding a file inside this process against an external program run as a child
 * process, and reports both speeds and their ratio. Each iteration runs the two in turn, so both
 * meet similar machine conditions. A failed tool run comes back as a negative time, which ends the
 * comparison before any counter is set. Input files are made in a forked child, and a set of
 * finished paths, kept for the life of the process, prevents making them twice.
 */
#include "tool_timing.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>

namespace zb::bench {

namespace {

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

double run_tool_seconds(const std::vector<std::string> &arguments)
{
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        std::vector<char *> argv;
        for (const std::string &argument : arguments)
            argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only when execvp fails. _exit skips the exit handlers and stream buffers copied
        // from the parent, and the non-zero status makes the parent return -1.
        _exit(127);
    }
    int status = 0;
    // The fork result is tested first, because waitpid with -1 would wait for any child. A tool
    // killed by a signal counts as failed too.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return seconds_since(start);
}

bool make_once(benchmark::State &state, const std::string &path, const std::function<bool()> &make)
{
    static std::set<std::string> made;
    if (made.count(path))
        return true;
    // Made in a child process, so that the memory the making takes does not
    // count in the benchmark's peak.
    pid_t child = fork();
    // Only the exit status and the files written reach the parent; variables that `make` changes
    // are lost with the child.
    if (child == 0)
        _exit(make() ? 0 : 1);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        state.SkipWithError(("cannot make " + path).c_str());
        return false;
    }
    // Recorded only on success, so a later call tries a failed path again.
    made.insert(path);
    return true;
}

void run_versus_tool(benchmark::State &state, const std::string &plugin, const std::string &path,
                     const std::vector<std::string> &tool)
{
    double sound = 0, plugin_wall = 0, tool_wall = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        sound += decode_file(state, plugin_dir(), plugin, path).seconds_of_sound();
        plugin_wall += seconds_since(start);
        double tool_seconds = run_tool_seconds(tool);
        if (tool_seconds < 0) {
            state.SkipWithError((tool[0] + " failed on " + path).c_str());
            return;
        }
        tool_wall += tool_seconds;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["x_realtime"] = plugin_wall > 0 ? sound / plugin_wall : 0;
    state.counters["tool_x_realtime"] = tool_wall > 0 ? sound / tool_wall : 0;
    // Above 1 the plug-in is faster: 2 s for the tool against 0.5 s for the plug-in gives 4.
    state.counters["ratio"] = plugin_wall > 0 ? tool_wall / plugin_wall : 0;
    // Linux reports ru_maxrss in kilobytes. RUSAGE_SELF leaves out child processes, so the tool's
    // memory is not counted.
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace zb::bench
