// ZB_MPC through the host. The encoder of this machine writes only stream
// version 8, which the plug-in does not play, so the stream-version-7 file
// is the corpus's longest (5.2 s), decoded 115 times: ten minutes of sound.
// Target: 300x real time or more.
#include <cstdlib>
#include <string>

#include "bench_support.h"

namespace {

std::string corpus_file()
{
    const char *dir = std::getenv("ZB_CORPUS_DIR");
    return std::string(dir ? dir : ZB_CORPUS_DIR) + "/mpc/taglibsharp_sample_sv7.1.mpc";
}

void BM_MpcTenMinutes(benchmark::State &state)
{
    zb::bench::run_decode_benchmark(state, zb::bench::plugin_dir(), "ZB_MPC", corpus_file());
}

BENCHMARK(BM_MpcTenMinutes)->Unit(benchmark::kMillisecond)->Iterations(115);

}  // namespace

BENCHMARK_MAIN();
