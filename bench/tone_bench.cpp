// The player stand-in's own cost, over the frame's tone plug-in: a floor for
// every other benchmark; and the start-up of zbplay listing the plug-ins.

#include "bench_support.h"
#include "fixtures/fixture.h"

namespace {

void BM_ToneThroughHost(benchmark::State &state)
{
    static const std::string path = [] {
        std::string file = "/tmp/zb-bench-tone.zbtone";
        zb::fixtures::write_file(file, zb::fixtures::zbtone(44100, 440, 60000, "bench"));
        return file;
    }();
    zb::bench::run_decode_benchmark(state, zb::bench::stub_dir(), "ZB_STUBA", path);
}
BENCHMARK(BM_ToneThroughHost)->Unit(benchmark::kMillisecond);

// `zbplay -l`: loading and announcing every plug-in of the build, the
// start-up every run pays. Target: at most 0.1 s on a quiet machine.
void BM_ZbplayList(benchmark::State &state)
{
    std::vector<double> walls;
    for (auto _ : state) {
        zb::bench::ProcessRun run = zb::bench::run_process({zb::bench::zbplay_path(), "-l"});
        if (!run.ok) {
            state.SkipWithError("zbplay -l failed");
            return;
        }
        walls.push_back(run.wall_seconds);
    }
    state.counters["median_seconds"] = zb::bench::median(walls);
}
BENCHMARK(BM_ZbplayList)->Unit(benchmark::kMillisecond)->Iterations(zb::bench::kComparisonRuns);

}  // namespace

BENCHMARK_MAIN();
