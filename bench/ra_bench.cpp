// ZB_RA over 10-minute files: RealAudio 14.4 (8000 Hz mono) and AC-3 in
// RealMedia (44100 Hz stereo), zbplay against ffmpeg on one thread, whole
// process against whole process. ffmpeg reads the AC-3 file itself; it
// cannot read the version-3 header that ZB_RA plays, so for 14.4 it decodes
// its own RealMedia file of the same frames. Target: cpu_ratio at most 1.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "bench_support.h"
#include "fixtures/ra_file.h"

namespace {

namespace rafile = zb::fixtures::ra;
using zb::fixtures::Bytes;

constexpr double kSeconds = 600;

// The files are made once and kept in /tmp between runs.
std::string made_file(const std::string &name, const std::function<Bytes()> &build)
{
    std::string path = "/tmp/zb-bench-" + name;
    if (!std::filesystem::exists(path))
        zb::fixtures::write_file(path, build());
    return path;
}

void BM_Ra144TenMinutesVersusFfmpeg(benchmark::State &state)
{
    std::string ffmpegs =
        made_file("ra144.rm", [] { return rafile::ffmpeg_realmedia("real_144", 1000, 8000, 1, kSeconds); });
    std::string ours = made_file("ra144.ra", [&] {
        std::ifstream in(ffmpegs, std::ios::binary);
        return rafile::ra144_bare_from(Bytes(std::istreambuf_iterator<char>(in), {}));
    });
    zb::bench::run_versus_tool(state, ours, kSeconds, zb::bench::ffmpeg_command(ffmpegs));
}

void BM_Ac3StereoTenMinutesVersusFfmpeg(benchmark::State &state)
{
    std::string file = made_file("ac3.rm", [] { return rafile::ffmpeg_realmedia("ac3", 1000, 44100, 2, kSeconds); });
    zb::bench::run_versus_tool(state, file, kSeconds, zb::bench::ffmpeg_command(file));
}

BENCHMARK(BM_Ra144TenMinutesVersusFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(zb::bench::kComparisonRuns);
BENCHMARK(BM_Ac3StereoTenMinutesVersusFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(zb::bench::kComparisonRuns);

}  // namespace

BENCHMARK_MAIN();
