// ZB_ACM through the host over 10-minute stereo files made by the test
// packer: one at level 0 (the samples themselves) and one laid out as real
// files are (level 7, 16 rows), which runs the inverse transform. Target:
// at least 2000x real time. The comparison row runs zbplay against ffmpeg on
// one thread over the level-7 file (ffmpeg refuses level 0), as whole
// processes.
#include <random>

#include "bench_support.h"
#include "fixtures/acm_file.h"

namespace {

namespace fx = zb::fixtures::acm;

constexpr uint32_t kRate = 22050;
constexpr uint32_t kSeconds = 600;

std::vector<uint8_t> level0_file()
{
    return fx::pack(zb::bench::stereo_tone(kRate, kSeconds), {.channels = 2, .rate = kRate, .rows = 16});
}

std::vector<uint8_t> level7_file()
{
    const fx::Layout layout{.channels = 2, .rate = kRate, .level = 7, .rows = 16};
    const size_t values = size_t{2} * kRate * kSeconds, per_block = 128 * 16;
    std::mt19937 random(1);
    std::uniform_int_distribution<int32_t> coefficient(-40, 40);
    std::vector<std::vector<int32_t>> blocks((values + per_block - 1) / per_block, std::vector<int32_t>(per_block));
    for (auto &block : blocks)
        for (int32_t &v : block)
            v = coefficient(random);
    return fx::pack_blocks(blocks, static_cast<uint32_t>(values), layout);
}

void BM_AcmLevel0Stereo10Min(benchmark::State &state)
{
    zb::bench::run_made_file_benchmark(state, "ZB_ACM", "acm-level0-10min.acm", level0_file);
}
void BM_AcmLevel7Stereo10Min(benchmark::State &state)
{
    zb::bench::run_made_file_benchmark(state, "ZB_ACM", "acm-level7-10min.acm", level7_file);
}
void BM_AcmLevel7Stereo10MinVersusFfmpeg(benchmark::State &state)
{
    zb::bench::run_made_file_versus_ffmpeg(state, "acm-level7-10min.acm", kSeconds, level7_file);
}

BENCHMARK(BM_AcmLevel0Stereo10Min)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AcmLevel7Stereo10Min)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AcmLevel7Stereo10MinVersusFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(zb::bench::kComparisonRuns);

}  // namespace

BENCHMARK_MAIN();
