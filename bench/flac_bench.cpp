// ZB_FLAC through the host over a 10-minute stereo file, side by side with
// `flac -d` on the same file. Target: ratio 1 or more (at least as fast).
#include <cstdio>

#include "fixtures/fixture.h"
#include "tool_timing.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kSeconds = 600;
const std::string kPath = "/tmp/zb-bench-10min.flac";

bool make_flac()
{
    std::string raw = "/tmp/zb-bench-10min.raw";
    std::vector<int16_t> tone = zb::bench::stereo_tone(kRate, kSeconds);
    zb::fixtures::Bytes bytes;
    bytes.reserve(tone.size() * 2);
    for (int16_t s : tone)
        zb::fixtures::put_le(bytes, static_cast<uint16_t>(s), 2);
    bool made =
        zb::fixtures::write_file(raw, bytes) &&
        zb::bench::run_tool_seconds({"flac", "-s", "-f", "--force-raw-format", "--endian=little", "--sign=signed",
                                     "--channels=2", "--bps=16", "--sample-rate=44100", "-o", kPath, raw}) >= 0;
    std::remove(raw.c_str());
    return made;
}

void BM_FlacVersusFlacTool(benchmark::State &state)
{
    if (zb::bench::make_once(state, kPath, make_flac))
        zb::bench::run_versus_tool(state, "ZB_FLAC", kPath, {"flac", "-d", "-s", "-f", "-c", kPath});
}

BENCHMARK(BM_FlacVersusFlacTool)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
