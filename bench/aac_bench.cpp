// ZB_AAC over a 10-minute stereo AAC file that ffmpeg encodes once, beside
// ffmpeg decoding the same file to raw samples: the two times side by side.
#include <cstdlib>
#include <string>

#include "bench_support.h"

namespace {

const std::string &ten_minutes()
{
    static const std::string path = [] {
        std::string file = "/tmp/zb-bench-ten-minutes.m4a";
        std::string command =
            "ffmpeg -loglevel error -y -f lavfi -i 'sine=frequency=441:sample_rate=44100:duration=600' "
            "-ac 2 -c:a aac -b:a 128k " +
            file;
        if (std::system(command.c_str()) != 0)
            std::abort();
        return file;
    }();
    return path;
}

void BM_AacTenMinutesStereo(benchmark::State &state)
{
    zb::bench::run_decode_benchmark(state, zb::bench::plugin_dir(), "ZB_AAC", ten_minutes());
}
BENCHMARK(BM_AacTenMinutesStereo)->Unit(benchmark::kMillisecond);

void BM_FfmpegTenMinutesStereo(benchmark::State &state)
{
    std::string command = "ffmpeg -loglevel error -threads 1 -i " + ten_minutes() + " -f s16le - > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("ffmpeg failed");
    state.counters["x_realtime"] =
        benchmark::Counter(600.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FfmpegTenMinutesStereo)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
