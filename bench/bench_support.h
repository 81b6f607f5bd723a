// Decoding a file through a plug-in as the player does, for the benchmarks:
// how many seconds of sound per second of work, and the player's peak memory.
#ifndef BENCH_BENCH_SUPPORT_H
#define BENCH_BENCH_SUPPORT_H

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "whole_process.h"

namespace zb::bench {

std::string plugin_dir();  // the build's player/Plugins
std::string stub_dir();    // the frame's test plug-ins

struct Decoded {
    uint64_t frames = 0;
    uint32_t rate = 0;
    double seconds_of_sound() const { return rate ? static_cast<double>(frames) / rate : 0; }
};

// Runs one whole stream (test, init, open, decode until 0, close) of `path`
// through `plugin` from `folder`; aborts the benchmark on failure.
Decoded decode_file(benchmark::State &state, const std::string &folder, const std::string &plugin,
                    const std::string &path);

// Runs decode_file for every iteration and reports "x_realtime" (seconds of
// sound per second of wall time) and "peak_rss_mb", the peak of a zbplay
// process decoding the same file.
void run_decode_benchmark(benchmark::State &state, const std::string &folder, const std::string &plugin,
                          const std::string &path);

// The file that `build` makes, written once per run as
// /tmp/zb-bench-`file_name`; empty (and the benchmark skips) when it cannot
// be written.
std::string made_file(benchmark::State &state, const std::string &file_name,
                      const std::function<std::vector<uint8_t>()> &build);

// run_decode_benchmark with `plugin` of the build's plug-in folder over the
// made file.
void run_made_file_benchmark(benchmark::State &state, const std::string &plugin, const std::string &file_name,
                             const std::function<std::vector<uint8_t>()> &build);

// run_versus_tool (whole_process.h) of zbplay against ffmpeg over the made
// file; add ->Iterations(kComparisonRuns) to the row.
void run_made_file_versus_ffmpeg(benchmark::State &state, const std::string &file_name, double seconds_of_sound,
                                 const std::function<std::vector<uint8_t>()> &build);

// `seconds` of 440 Hz left and 660 Hz right at `rate`, interleaved.
std::vector<int16_t> stereo_tone(uint32_t rate, uint32_t seconds);

}  // namespace zb::bench

#endif
