// The AU plug-in's encodings through the host: a 60-second file of each.
// Target: at least 5000x real time. The comparison rows run zbplay against
// ffmpeg on one thread over the same files, as whole processes.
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

// Returns a builder instead of the bytes, so the tone is synthesised and encoded only when the
// builder is called. Capturing by value copies `data` as well as `encoding`, so the builder stays
// valid after the references passed in here are gone.
std::function<Bytes()> au_file(uint32_t encoding, const std::function<Bytes()> &data)
{
    return [=] {
        AuFormat format;
        format.encoding = encoding;
        format.rate = kRate;
        format.channels = 2;
        return zb::fixtures::au_file(format, data());
    };
}

void bench_file(benchmark::State &state, const std::string &name, uint32_t encoding, const std::function<Bytes()> &data)
{
    // versus_ffmpeg derives its file name in the same way, so "au-pcm16" means
    // /tmp/zb-bench-au-pcm16.au in both rows. Rows that share a name must build the same content,
    // as the file is written once per run.
    zb::bench::run_made_file_benchmark(state, "ZB_AU", name + ".au", au_file(encoding, data));
}

void versus_ffmpeg(benchmark::State &state, const std::string &name, uint32_t encoding,
                   const std::function<Bytes()> &data)
{
    zb::bench::run_made_file_versus_ffmpeg(state, name + ".au", kSeconds, au_file(encoding, data));
}

void BM_Pcm16Stereo44k(benchmark::State &state)
{
    // The encoding number goes into the header and the lambda supplies the data, and nothing
    // checks one against the other. Change them together: 3 goes with two-byte big-endian samples.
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
        // The samples are widened to double and divided by 32768, which puts them in -1 to just
        // below 1: 16384 becomes 0.5 and -32768 becomes -1. The 4 passed below then stores each
        // one in four bytes.
        std::vector<double> values(tone.begin(), tone.end());
        for (double &v : values)
            v /= 32768.0;
        return zb::fixtures::float_bytes(values, 4, Endian::Big);
    });
}

void BM_Pcm16Stereo44kVersusFfmpeg(benchmark::State &state)
{
    versus_ffmpeg(state, "au-pcm16", 3, [] { return zb::fixtures::pcm_bytes(stereo_tone(), 2, Endian::Big); });
}
void BM_UlawStereo44kVersusFfmpeg(benchmark::State &state)
{
    versus_ffmpeg(state, "au-ulaw", 1, [] { return zb::fixtures::ulaw_bytes(stereo_tone()); });
}

// Start-up against sox's whole process on a short file: the player's cost
// before the first sample. Target: wall_ratio at most 3.
void BM_UlawOneSecondVersusSox(benchmark::State &state)
{
    // 8000 samples at 8000 Hz make the one second that is passed to run_versus_tool below, so
    // length and rate must change together.
    std::string path = zb::bench::made_file(state, "au-ulaw-1s.au", [] {
        AuFormat format;
        format.encoding = 1;
        format.rate = 8000;
        format.channels = 1;
        return zb::fixtures::au_file(format, zb::fixtures::ulaw_bytes(zb::fixtures::sine(440, 8000, 8000)));
    });
    // An empty path means that made_file has already marked the benchmark as skipped. The explicit
    // `-t s16` is needed because /dev/null has no extension from which sox could tell the output
    // format.
    if (!path.empty())
        zb::bench::run_versus_tool(state, path, 1, {"sox", path, "-t", "s16", "/dev/null"});
}

BENCHMARK(BM_Pcm16Stereo44k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UlawStereo44k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Float32Stereo44k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pcm16Stereo44kVersusFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(zb::bench::kComparisonRuns);
BENCHMARK(BM_UlawStereo44kVersusFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(zb::bench::kComparisonRuns);
BENCHMARK(BM_UlawOneSecondVersusSox)->Unit(benchmark::kMillisecond)->Iterations(zb::bench::kComparisonRuns);

}  // namespace

BENCHMARK_MAIN();
