// ZB_TTA over a 10-minute 16-bit stereo file made by the test encoder: the
// decode through the host, and zbplay against ffmpeg on one thread as whole
// processes. Target: cpu_ratio at most 1.
#include <random>
#include <string>

#include "bench_support.h"
#include "fixtures/tta_file.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kSeconds = 600;
const std::string kFileName = "tta-16-stereo-10min.tta";

// A tone in each channel with noise at about -50 dB, so that the residuals
// are not trivially small.
std::vector<uint8_t> make_file()
{
    std::vector<int16_t> tone = zb::bench::stereo_tone(kRate, kSeconds);
    std::vector<int32_t> samples(tone.begin(), tone.end());
    std::mt19937 random(1);
    std::uniform_int_distribution<int32_t> noise(-100, 100);
    for (int32_t &s : samples)
        s = std::clamp(s + noise(random), -32768, 32767);
    return zb::fixtures::tta::encode(samples, {.rate = kRate, .channels = 2, .bits = 16}).bytes;
}

void BM_Tta16Stereo10Min(benchmark::State &state)
{
    zb::bench::run_made_file_benchmark(state, "ZB_TTA", kFileName, make_file);
}

void BM_Tta16Stereo10MinVersusFfmpeg(benchmark::State &state)
{
    zb::bench::run_made_file_versus_ffmpeg(state, kFileName, kSeconds, make_file);
}

BENCHMARK(BM_Tta16Stereo10Min)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tta16Stereo10MinVersusFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(zb::bench::kComparisonRuns);

}  // namespace

BENCHMARK_MAIN();
