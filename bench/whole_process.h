// Whole processes run from a benchmark: `zbplay` decoding a file as a user
// runs it, the same file through another tool, and the child's own time and
// peak memory from wait4.
#ifndef BENCH_WHOLE_PROCESS_H
#define BENCH_WHOLE_PROCESS_H

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

namespace zb::bench {

// Pairs of runs of a comparison row; the median of their ratios is reported.
constexpr int kComparisonRuns = 7;

struct ProcessRun {
    bool ok = false;  // exited with 0
    double wall_seconds = 0;
    double cpu_seconds = 0;  // user and system time of the child
    double peak_rss_mb = 0;  // the child's own peak, not this process's
};

// Runs `arguments` (the program found on PATH) with its output thrown away,
// on CPU `cpu` alone when it is 0 or more.
ProcessRun run_process(const std::vector<std::string> &arguments, int cpu = -1);

// The build's zbplay, or the one ZB_BENCH_ZBPLAY names (another build's,
// to compare with).
std::string zbplay_path();

// zbplay decoding `path` to nowhere; `folder` and `plugin` (when not empty)
// choose the plug-in folder and the plug-in.
std::vector<std::string> zbplay_command(const std::string &path, const std::string &folder = {},
                                        const std::string &plugin = {});

// ffmpeg decoding `path` to 16-bit samples on one thread, to nowhere.
std::vector<std::string> ffmpeg_command(const std::string &path);

// The middle value (the mean of the two middle ones for an even count); 0
// for none.
double median(std::vector<double> values);

// Makes `path` once per run with `make`, in a child process, so that the
// memory the making takes stays out of the benchmark (false: the benchmark
// skips).
bool make_once(benchmark::State &state, const std::string &path, const std::function<bool()> &make);

// Decodes `path` (`seconds_of_sound` long) with zbplay and with `tool` as
// whole processes on one core, once each per iteration, taking turns at
// going first. Reports the medians over the iterations: "cpu_ratio" and
// "wall_ratio" (zbplay's time over the tool's: at most 1 means zbplay is
// as fast), "x_realtime" and "tool_x_realtime" (seconds of sound per second
// of wall time), and zbplay's "peak_rss_mb".
void run_versus_tool(benchmark::State &state, const std::string &path, double seconds_of_sound,
                     const std::vector<std::string> &tool);

}  // namespace zb::bench

#endif
