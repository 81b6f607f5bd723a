// ZB_FLAC over a 10-minute stereo file: zbplay against `flac -d` and against
// ffmpeg on one thread, whole process against whole process. Target:
// cpu_ratio at most 1 against `flac -d`.
#include <cstdio>

#include "bench_support.h"
#include "fixtures/fixture.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kSeconds = 600;
const std::string kPath = "/tmp/zb-bench-10min.flac";

// Writes the tone as headerless PCM and has the flac tool encode it. With no header, the options
// alone describe the data, so the literal channel count, sample width and 44100 must follow the
// tone and kRate.
bool make_flac()
{
    std::string raw = "/tmp/zb-bench-10min.raw";
    std::vector<int16_t> tone = zb::bench::stereo_tone(kRate, kSeconds);
    zb::fixtures::Bytes bytes;
    bytes.reserve(tone.size() * 2);
    // The cast keeps the bit pattern of negative samples: -1 becomes 0xFFFF, stored as two 0xFF
    // bytes.
    for (int16_t s : tone)
        zb::fixtures::put_le(bytes, static_cast<uint16_t>(s), 2);
    bool made = zb::fixtures::write_file(raw, bytes) &&
                zb::bench::run_process({"flac", "-s", "-f", "--force-raw-format", "--endian=little", "--sign=signed",
                                        "--channels=2", "--bps=16", "--sample-rate=44100", "-o", kPath, raw})
                    .ok;
    // The raw file, about 106 MB, is removed whether or not the encoding worked.
    std::remove(raw.c_str());
    return made;
}

void BM_FlacVersusFlacTool(benchmark::State &state)
{
    // Both rows use the same path, so whichever runs second finds the file made. On failure
    // make_once returns false and the comparison is not started.
    if (zb::bench::make_once(state, kPath, make_flac))
        zb::bench::run_versus_tool(state, kPath, kSeconds, {"flac", "-d", "-s", "-f", "-o", "/dev/null", kPath});
}

void BM_FlacVersusFfmpeg(benchmark::State &state)
{
    if (zb::bench::make_once(state, kPath, make_flac))
        zb::bench::run_versus_tool(state, kPath, kSeconds, zb::bench::ffmpeg_command(kPath));
}

BENCHMARK(BM_FlacVersusFlacTool)->Unit(benchmark::kMillisecond)->Iterations(zb::bench::kComparisonRuns);
BENCHMARK(BM_FlacVersusFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(zb::bench::kComparisonRuns);

}  // namespace

BENCHMARK_MAIN();
