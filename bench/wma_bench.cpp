// ZB_WMA through the host over a 10-minute WMA version 2 file, side by side
// with `ffmpeg -i F -f s16le -` on the same file. Target: ratio 1 or more.
#include "fixtures/tool_encoded.h"
#include "fixtures/wave_file.h"
#include "tool_timing.h"

namespace {

const std::string kPath = "/tmp/zb-bench-10min.wma";

bool make_wma()
{
    zb::fixtures::Bytes wma = zb::fixtures::encode_with_tool(
        zb::fixtures::wave_pcm16(zb::bench::stereo_tone(44100, 600), 2, 44100),
        {"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", "{in}", "-c:a", "wmav2", "-b:a", "128k", "{out}"},
        ".wma");
    return !wma.empty() && zb::fixtures::write_file(kPath, wma);
}

void BM_WmaVersusFfmpeg(benchmark::State &state)
{
    if (zb::bench::make_once(state, kPath, make_wma))
        zb::bench::run_versus_tool(state, "ZB_WMA", kPath,
                                   {"ffmpeg", "-nostdin", "-loglevel", "error", "-i", kPath, "-f", "s16le", "-"});
}

BENCHMARK(BM_WmaVersusFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
