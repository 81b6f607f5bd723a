// The WAVE plug-in's ADPCM and G.72x codings through the host: a 60-second
// file of each, made by the test-side encoders. Targets: IMA and Microsoft
// ADPCM at least 1000x real time at 44.1 kHz stereo, G.721 and G.723 at least
// 500x at 8 kHz mono. The comparison rows run zbplay against ffmpeg on one
// thread over the same files, as whole processes.
#include <functional>

#include "bench_support.h"
#include "fixtures/adpcm_encoders.h"
#include "fixtures/sample_encoders.h"

namespace {

using zb::fixtures::Bytes;

constexpr uint32_t kSeconds = 60;

std::vector<int16_t> stereo_tone(uint32_t rate) { return zb::bench::stereo_tone(rate, kSeconds); }
std::vector<int16_t> mono_tone(uint32_t rate) { return zb::fixtures::sine(440, rate, kSeconds * rate); }

void bench_file(benchmark::State &state, const std::string &name, const std::function<Bytes()> &build)
{
    zb::bench::run_made_file_benchmark(state, "ZB_WAVE", name + ".wav", build);
}

// zbplay against ffmpeg on one thread over the same file, as whole processes.
void versus_ffmpeg(benchmark::State &state, const std::string &name, const std::function<Bytes()> &build)
{
    zb::bench::run_made_file_versus_ffmpeg(state, name + ".wav", kSeconds, build);
}

void BM_ImaAdpcm4Stereo44k(benchmark::State &state)
{
    bench_file(state, "ima4", [] { return zb::fixtures::ima_adpcm_wav(stereo_tone(44100), 44100, 2, 4, 1017); });
}
void BM_ImaAdpcm4Stereo44kVersusFfmpeg(benchmark::State &state)
{
    versus_ffmpeg(state, "ima4", [] { return zb::fixtures::ima_adpcm_wav(stereo_tone(44100), 44100, 2, 4, 1017); });
}
void BM_ImaAdpcm3Stereo44k(benchmark::State &state)
{
    bench_file(state, "ima3", [] { return zb::fixtures::ima_adpcm_wav(stereo_tone(44100), 44100, 2, 3, 1025); });
}
void BM_MsAdpcmStereo44k(benchmark::State &state)
{
    bench_file(state, "msadpcm", [] { return zb::fixtures::ms_adpcm_wav(stereo_tone(44100), 44100, 2, 2048); });
}
void BM_MsAdpcmStereo44kVersusFfmpeg(benchmark::State &state)
{
    versus_ffmpeg(state, "msadpcm", [] { return zb::fixtures::ms_adpcm_wav(stereo_tone(44100), 44100, 2, 2048); });
}
void BM_G721Mono8k(benchmark::State &state)
{
    bench_file(state, "g721", [] { return zb::fixtures::g72x_wav(mono_tone(8000), 8000, 1, 4); });
}
void BM_G723_24Mono8k(benchmark::State &state)
{
    bench_file(state, "g723_24", [] { return zb::fixtures::g72x_wav(mono_tone(8000), 8000, 1, 3); });
}
void BM_G723_40Mono8k(benchmark::State &state)
{
    bench_file(state, "g723_40", [] { return zb::fixtures::g72x_wav(mono_tone(8000), 8000, 1, 5); });
}

BENCHMARK(BM_ImaAdpcm4Stereo44k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImaAdpcm3Stereo44k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MsAdpcmStereo44k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_G721Mono8k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_G723_24Mono8k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_G723_40Mono8k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImaAdpcm4Stereo44kVersusFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(zb::bench::kComparisonRuns);
BENCHMARK(BM_MsAdpcmStereo44kVersusFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(zb::bench::kComparisonRuns);

}  // namespace

BENCHMARK_MAIN();
