// Decoding a file through a plug-in as the player does, for the benchmarks:
// how many seconds of sound per second of work, and the peak memory.
#ifndef BENCH_BENCH_SUPPORT_H
#define BENCH_BENCH_SUPPORT_H

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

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
// sound per second of wall time) and "peak_rss_mb".
void run_decode_benchmark(benchmark::State &state, const std::string &folder, const std::string &plugin,
                          const std::string &path);

}  // namespace zb::bench

#endif
