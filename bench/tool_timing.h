// Running one of Debian's command-line tools from a benchmark: to make a long
// test file once, and to time the tool on the same file as a plug-in.
#ifndef BENCH_TOOL_TIMING_H
#define BENCH_TOOL_TIMING_H

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

#include "bench_support.h"

namespace zb::bench {

// Runs `arguments` (found on PATH) with its output thrown away and returns
// its wall time in seconds, or -1 when it does not exit with 0.
double run_tool_seconds(const std::vector<std::string> &arguments);

// Makes `path` once per run with `make`, in a child process (false: the
// benchmark skips).
bool make_once(benchmark::State &state, const std::string &path, const std::function<bool()> &make);

// Decodes `path` through `plugin` and with `tool` in each iteration and
// reports x_realtime of each and "ratio", the tool's time over the
// plug-in's (above 1: the plug-in is faster).
void run_versus_tool(benchmark::State &state, const std::string &plugin, const std::string &path,
                     const std::vector<std::string> &tool);

}  // namespace zb::bench

#endif
