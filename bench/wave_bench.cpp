// The WAVE plug-in's sample codings through the host: a 60-second file of
// each. Targets: PCM and G.711 at least 5000x real time, GSM at least 500x
// at 8 kHz mono. The comparison rows run zbplay against ffmpeg on one thread
// over the same files, as whole processes.
#include <functional>
#include <random>

#include "bench_support.h"
#include "fixtures/sample_encoders.h"
#include "fixtures/wave_file.h"

namespace {

using zb::fixtures::Bytes;
using zb::fixtures::Endian;
using zb::fixtures::WaveFormat;

constexpr uint32_t kSeconds = 60;

std::vector<int16_t> stereo_tone(uint32_t rate) { return zb::bench::stereo_tone(rate, kSeconds); }

// Any 65 bytes are a block; the decoder's work does not depend on them.
Bytes gsm_file()
{
    std::mt19937 random(1);
    Bytes blocks(65 * kSeconds * 8000 / 320);
    for (uint8_t &byte : blocks)
        byte = static_cast<uint8_t>(random());
    return zb::fixtures::wave_file({0x31, 1, 8000, 65, 0, {2, 0, 0x40, 0x01}}, blocks);
}

void bench_file(benchmark::State &state, const std::string &name, const std::function<Bytes()> &build)
{
    zb::bench::run_made_file_benchmark(state, "ZB_WAVE", name + ".wav", build);
}

// zbplay against ffmpeg on one thread over the same file, as whole processes.
void versus_ffmpeg(benchmark::State &state, const std::string &name, const std::function<Bytes()> &build)
{
    zb::bench::run_made_file_versus_ffmpeg(state, name + ".wav", kSeconds, build);
}

void BM_Pcm16Stereo44k(benchmark::State &state)
{
    bench_file(state, "pcm16", [] { return zb::fixtures::wave_pcm16(stereo_tone(44100), 2, 44100); });
}
void BM_Pcm16Stereo44kVersusFfmpeg(benchmark::State &state)
{
    versus_ffmpeg(state, "pcm16", [] { return zb::fixtures::wave_pcm16(stereo_tone(44100), 2, 44100); });
}
void BM_Pcm24Stereo44k(benchmark::State &state)
{
    bench_file(state, "pcm24", [] {
        return zb::fixtures::wave_file({1, 2, 44100, 6, 24, {}},
                                       zb::fixtures::pcm_bytes(stereo_tone(44100), 3, Endian::Little));
    });
}
void BM_Float32Stereo44k(benchmark::State &state)
{
    bench_file(state, "float32", [] {
        std::vector<int16_t> tone = stereo_tone(44100);
        std::vector<double> values(tone.begin(), tone.end());
        for (double &v : values)
            v /= 32768.0;
        return zb::fixtures::wave_file({3, 2, 44100, 8, 32, {}}, zb::fixtures::float_bytes(values, 4, Endian::Little));
    });
}
void BM_AlawStereo44k(benchmark::State &state)
{
    bench_file(state, "alaw", [] {
        return zb::fixtures::wave_file({6, 2, 44100, 2, 8, {}}, zb::fixtures::alaw_bytes(stereo_tone(44100)));
    });
}
void BM_UlawStereo44k(benchmark::State &state)
{
    bench_file(state, "ulaw", [] {
        return zb::fixtures::wave_file({7, 2, 44100, 2, 8, {}}, zb::fixtures::ulaw_bytes(stereo_tone(44100)));
    });
}
void BM_GsmMono8k(benchmark::State &state) { bench_file(state, "gsm", gsm_file); }
void BM_GsmMono8kVersusFfmpeg(benchmark::State &state) { versus_ffmpeg(state, "gsm", gsm_file); }

BENCHMARK(BM_Pcm16Stereo44k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pcm24Stereo44k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Float32Stereo44k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlawStereo44k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UlawStereo44k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GsmMono8k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pcm16Stereo44kVersusFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(zb::bench::kComparisonRuns);
BENCHMARK(BM_GsmMono8kVersusFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(zb::bench::kComparisonRuns);

}  // namespace

BENCHMARK_MAIN();
