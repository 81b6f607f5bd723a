// The player stand-in's own cost, over the frame's tone plug-in: a floor for
// every other benchmark.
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

}  // namespace

BENCHMARK_MAIN();
