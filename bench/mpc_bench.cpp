// ZB_MPC through the host. The encoder of this machine writes only stream
// version 8, which the plug-in does not play, so the stream-version-7 file
// is the corpus's longest (5.2 s), decoded 115 times: ten minutes of sound.
// Target: 300x real time or more. The comparison row runs zbplay against
// ffmpeg on one thread over the file once each, as whole processes: for a
// file this short that is mostly start-up.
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

void BM_MpcVersusFfmpeg(benchmark::State &state)
{
    zb::bench::run_versus_tool(state, corpus_file(), 5.2, zb::bench::ffmpeg_command(corpus_file()));
}

BENCHMARK(BM_MpcTenMinutes)->Unit(benchmark::kMillisecond)->Iterations(115);
BENCHMARK(BM_MpcVersusFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(zb::bench::kComparisonRuns);

}  // namespace

BENCHMARK_MAIN();
