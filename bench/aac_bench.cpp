// ZB_AAC over a 10-minute stereo AAC file that ffmpeg encodes once: the
// decode through the host, and zbplay against ffmpeg on one thread as whole
// processes.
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

void BM_AacTenMinutesStereoVersusFfmpeg(benchmark::State &state)
{
    zb::bench::run_versus_tool(state, ten_minutes(), 600, zb::bench::ffmpeg_command(ten_minutes()));
}
BENCHMARK(BM_AacTenMinutesStereoVersusFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(zb::bench::kComparisonRuns);

}  // namespace

BENCHMARK_MAIN();
