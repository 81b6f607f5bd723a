// ZB_WMA over a 10-minute WMA version 2 file: zbplay against ffmpeg on one
// thread, whole process against whole process. Target: cpu_ratio at most 1.
#include "bench_support.h"
#include "fixtures/tool_encoded.h"
#include "fixtures/wave_file.h"

namespace {

constexpr uint32_t kSeconds = 600;
const std::string kPath = "/tmp/zb-bench-10min.wma";

bool make_wma()
{
    zb::fixtures::Bytes wma = zb::fixtures::encode_with_tool(
        zb::fixtures::wave_pcm16(zb::bench::stereo_tone(44100, kSeconds), 2, 44100),
        {"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", "{in}", "-c:a", "wmav2", "-b:a", "128k", "{out}"},
        ".wma");
    return !wma.empty() && zb::fixtures::write_file(kPath, wma);
}

void BM_WmaVersusFfmpeg(benchmark::State &state)
{
    if (zb::bench::make_once(state, kPath, make_wma))
        zb::bench::run_versus_tool(state, kPath, kSeconds, zb::bench::ffmpeg_command(kPath));
}

BENCHMARK(BM_WmaVersusFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(zb::bench::kComparisonRuns);

}  // namespace

BENCHMARK_MAIN();
