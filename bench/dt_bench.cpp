// ZB_DT over a 10-minute 8SVX sound, through the datatypes layer, and zbplay
// against ffmpeg on one thread over the same file, as whole processes.
#include "bench_support.h"
#include "fixtures/svx_file.h"

namespace {

constexpr uint32_t kRate = 22050;
constexpr uint32_t kSeconds = 600;
const std::string kFileName = "ten-minutes.8svx";

std::vector<uint8_t> mono_sound()
{
    zb::fixtures::SvxSound sound;
    sound.rate = kRate;
    sound.left = zb::fixtures::sine8(440, kRate, kRate * kSeconds);
    return zb::fixtures::svx_file(sound);
}

void BM_Svx10MinutesMono(benchmark::State &state)
{
    zb::bench::run_made_file_benchmark(state, "ZB_DT", kFileName, mono_sound);
}
void BM_Svx10MinutesMonoVersusFfmpeg(benchmark::State &state)
{
    zb::bench::run_made_file_versus_ffmpeg(state, kFileName, kSeconds, mono_sound);
}

BENCHMARK(BM_Svx10MinutesMono)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Svx10MinutesMonoVersusFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(zb::bench::kComparisonRuns);

}  // namespace

BENCHMARK_MAIN();
