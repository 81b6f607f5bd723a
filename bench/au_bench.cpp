// The AU plug-in's encodings through the host: a 60-second file of each.
// Target: at least 5000x real time.
#include <functional>

#include "bench_support.h"
#include "fixtures/au_file.h"
#include "fixtures/sample_encoders.h"

namespace {

using zb::fixtures::AuFormat;
using zb::fixtures::Bytes;
using zb::fixtures::Endian;

constexpr uint32_t kSeconds = 60;
constexpr uint32_t kRate = 44100;

std::vector<int16_t> stereo_tone() { return zb::bench::stereo_tone(kRate, kSeconds); }

void bench_file(benchmark::State &state, const std::string &name, uint32_t encoding, const std::function<Bytes()> &data)
{
    zb::bench::run_made_file_benchmark(state, "ZB_AU", name + ".au", [&] {
        AuFormat format;
        format.encoding = encoding;
        format.rate = kRate;
        format.channels = 2;
        return zb::fixtures::au_file(format, data());
    });
}

void BM_Pcm16Stereo44k(benchmark::State &state)
{
    bench_file(state, "au-pcm16", 3, [] { return zb::fixtures::pcm_bytes(stereo_tone(), 2, Endian::Big); });
}
void BM_UlawStereo44k(benchmark::State &state)
{
    bench_file(state, "au-ulaw", 1, [] { return zb::fixtures::ulaw_bytes(stereo_tone()); });
}
void BM_Float32Stereo44k(benchmark::State &state)
{
    bench_file(state, "au-float32", 6, [] {
        std::vector<int16_t> tone = stereo_tone();
        std::vector<double> values(tone.begin(), tone.end());
        for (double &v : values)
            v /= 32768.0;
        return zb::fixtures::float_bytes(values, 4, Endian::Big);
    });
}

BENCHMARK(BM_Pcm16Stereo44k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UlawStereo44k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Float32Stereo44k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
