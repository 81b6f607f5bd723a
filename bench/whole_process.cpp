/*
 * Times programs as child processes and turns paired timings into benchmark counters. A comparison
 * builds two command lines, forks and execs one after the other on the same core, and takes wall
 * time from a steady clock and CPU time and peak memory from wait4. The ratios are gathered per
 * pair and reduced to medians once the loop ends. The input file must exist before a comparison
 * starts, which is what make_once provides for; it remembers finished paths for the life of the
 * process.
 */
#include "whole_process.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>

namespace zb::bench {

namespace {

double seconds_of(const timeval &time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; }

}  // namespace

double median(std::vector<double> values)
{
    // Returns early because middle - 1 below would wrap around for an empty vector.
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string zbplay_path()
{
    const char *path = std::getenv("ZB_BENCH_ZBPLAY");
    // A variable that is set but empty counts as unset.
    return path && *path ? path : ZB_BENCH_ZBPLAY;
}

ProcessRun run_process(const std::vector<std::string> &arguments, int cpu)
{
    // Started before the fork, so wall time includes creating the process and loading the program.
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        if (cpu >= 0) {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(cpu, &set);
            // Set in the child, so the benchmark's own affinity is untouched; the mask survives
            // execvp.
            sched_setaffinity(0, sizeof set, &set);
        }
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        std::vector<char *> argv;
        for (const std::string &argument : arguments)
            argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only if execvp fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, and 127 makes the run not ok.
        _exit(127);
    }
    ProcessRun run;
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child)
        return run;
    run.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.cpu_seconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
    // Linux gives ru_maxrss in kilobytes: 51200 becomes 50 MB.
    run.peak_rss_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return run;
}

std::vector<std::string> zbplay_command(const std::string &path, const std::string &folder, const std::string &plugin)
{
    std::vector<std::string> command = {zbplay_path(), "-q", path, "-o", "/dev/null"};
    if (!folder.empty())
        command.insert(command.end(), {"--plugins", folder});
    if (!plugin.empty())
        command.insert(command.end(), {"-p", plugin});
    return command;
}

std::vector<std::string> ffmpeg_command(const std::string &path)
{
    // -nostdin keeps ffmpeg off the terminal, and -y stops it from asking before it writes to the
    // existing /dev/null.
    return {"ffmpeg", "-nostdin", "-threads", "1", "-v", "error", "-i", path, "-f", "s16le", "-y", "/dev/null"};
}

bool make_once(benchmark::State &state, const std::string &path, const std::function<bool()> &make)
{
    static std::set<std::string> made;
    if (made.count(path))
        return true;
    pid_t child = fork();
    if (child == 0)
        _exit(make() ? 0 : 1);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        state.SkipWithError(("cannot make " + path).c_str());
        return false;
    }
    // Only successes are recorded, so a failed path is tried again on the next call.
    made.insert(path);
    return true;
}

void run_versus_tool(benchmark::State &state, const std::string &path, double seconds_of_sound,
                     const std::vector<std::string> &tool)
{
    // Both on the core this process runs on: one core's speed for both, and
    // the load of the machine shared out alike.
    const int cpu = sched_getcpu();
    const std::vector<std::string> zbplay = zbplay_command(path);
    std::vector<double> cpu_ratios, wall_ratios, walls, tool_walls, peaks;
    bool zbplay_first = true;
    for (auto _ : state) {
        ProcessRun ours, theirs;
        if (zbplay_first) {
            ours = run_process(zbplay, cpu);
            theirs = run_process(tool, cpu);
        } else {
            theirs = run_process(tool, cpu);
            ours = run_process(zbplay, cpu);
        }
        // Over 7 iterations zbplay goes first in 4 and the tool in 3.
        zbplay_first = !zbplay_first;
        if (!ours.ok || !theirs.ok || theirs.cpu_seconds <= 0 || theirs.wall_seconds <= 0) {
            state.SkipWithError(((ours.ok ? tool[0] : zbplay[0]) + " failed on " + path).c_str());
            return;
        }
        // Dividing within a pair lets a slowdown that hits both runs largely cancel: 3 s over 4 s
        // gives 0.75, as does 6 s over 8 s.
        cpu_ratios.push_back(ours.cpu_seconds / theirs.cpu_seconds);
        wall_ratios.push_back(ours.wall_seconds / theirs.wall_seconds);
        walls.push_back(ours.wall_seconds);
        tool_walls.push_back(theirs.wall_seconds);
        peaks.push_back(ours.peak_rss_mb);
    }
    state.counters["cpu_ratio"] = median(cpu_ratios);
    state.counters["wall_ratio"] = median(wall_ratios);
    state.counters["x_realtime"] = seconds_of_sound / median(walls);
    state.counters["tool_x_realtime"] = seconds_of_sound / median(tool_walls);
    state.counters["peak_rss_mb"] = median(peaks);
}

}  // namespace zb::bench
