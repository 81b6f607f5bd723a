// The frame conversions of the decoders alone, over one second of 44.1 kHz
// stereo per iteration: "samples_per_second" converted.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "coding/frame_conversion.h"
#include "dnet.h"

namespace {

// Also serves as the sample rate in the tone formulas: i / kFrames is the time in seconds, so a
// plane holds exactly one second.
constexpr size_t kFrames = 44100;

// A tone a little beyond full scale, so that some samples are held.
std::vector<float> float_plane(double hz)
{
    std::vector<float> plane(kFrames);
    // The sine passes 1/1.1 of its peak for about 27% of the samples, so the path that limits
    // values is exercised often, not just at a rare peak.
    for (size_t i = 0; i < kFrames; ++i)
        plane[i] = static_cast<float>(1.1 * std::sin(2 * M_PI * hz * static_cast<double>(i) / kFrames));
    return plane;
}

std::vector<int32_t> int_plane(double hz, uint32_t bits)
{
    std::vector<int32_t> plane(kFrames);
    // The largest positive value of a signed sample of `bits` bits: 127 for 8, 32767 for 16,
    // 8388607 for 24. Scaling by it keeps both peaks in range, so unlike the float tone this one
    // never overshoots.
    const double full = std::ldexp(1.0, static_cast<int>(bits) - 1) - 1;
    for (size_t i = 0; i < kFrames; ++i)
        plane[i] = static_cast<int32_t>(full * std::sin(2 * M_PI * hz * static_cast<double>(i) / kFrames));
    return plane;
}

// Call it after the timing loop, when iterations() holds the final count. kIsRate makes the
// library divide the total by the elapsed time, and the 2 stands for the two channels of each
// frame.
void count_samples(benchmark::State &state)
{
    state.counters["samples_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kFrames * 2), benchmark::Counter::kIsRate);
}

// WMA: planar float, rounded to nearest.
void BM_PlanarFloatStereo(benchmark::State &state)
{
    std::vector<float> left = float_plane(440), right = float_plane(660);
    const float *planes[] = {left.data(), right.data()};
    std::vector<int16_t> out(kFrames * 2);
    for (auto _ : state) {
        zb::coding::planar_float_to_16bit(planes, 2, 0, kFrames, out.data());
        // Nothing reads `out`, so without this the compiler could drop the conversion that is
        // being timed.
        benchmark::DoNotOptimize(out.data());
    }
    count_samples(state);
}

// Musepack: interleaved float, rounded down.
void BM_InterleavedFloatFloor(benchmark::State &state)
{
    std::vector<float> samples = float_plane(440);
    samples.insert(samples.end(), samples.begin(), samples.end());
    std::vector<int16_t> out(samples.size());
    for (auto _ : state) {
        zb::coding::float_floor_to_16bit(samples.data(), samples.size(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    count_samples(state);
}

// FLAC: planar integers of `bits` bits.
void BM_PlanarIntStereo(benchmark::State &state)
{
    // The width comes from the Arg values at the registration below, which give one result row
    // each for 8, 16 and 24 bits.
    const auto bits = static_cast<uint32_t>(state.range(0));
    std::vector<int32_t> left = int_plane(440, bits), right = int_plane(660, bits);
    const int32_t *planes[] = {left.data(), right.data()};
    std::vector<int16_t> out(kFrames * 2);
    for (auto _ : state) {
        zb::coding::planar_int_to_16bit(planes, 2, bits, kFrames, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    count_samples(state);
}

// AC-3: floats carrying the bias 384, a block of 256 at a time.
void BM_Ac3BiasStereo(benchmark::State &state)
{
    std::vector<float> left = float_plane(440), right = float_plane(660);
    // The bias is added before the timing starts. Floats between 256 and 512 lie 1/32768 apart, so
    // the addition also rounds each value to a 16-bit step: 0.5 becomes 384.5, which is 16384
    // steps above the bias.
    for (float *plane : {left.data(), right.data()})
        for (size_t i = 0; i < kFrames; ++i)
            plane[i] += 384.0f;
    std::vector<int16_t> out(kFrames * 2);
    for (auto _ : state) {
        // Only whole blocks are converted, so no read passes the end of a plane: 172 blocks cover
        // 44032 frames and the last 68 are left out. The output offset is doubled because each
        // frame yields two samples.
        for (size_t at = 0; at + 256 <= kFrames; at += 256)
            zb::ra::DnetDecoder::convert_block(left.data() + at, right.data() + at, 2, out.data() + 2 * at);
        benchmark::DoNotOptimize(out.data());
    }
    count_samples(state);
}

// 8SVX and AU: signed 8-bit samples.
void BM_Signed8(benchmark::State &state)
{
    std::vector<int8_t> samples(kFrames * 2);
    // The cast wraps, so the input runs through all 256 sample values again and again: 127 is
    // followed by -128.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int8_t>(i);
    std::vector<int16_t> out(samples.size());
    for (auto _ : state) {
        zb::coding::signed8_to_16bit(samples.data(), samples.size(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    count_samples(state);
}

BENCHMARK(BM_PlanarFloatStereo);
BENCHMARK(BM_Signed8);
BENCHMARK(BM_Ac3BiasStereo);
BENCHMARK(BM_InterleavedFloatFloor);
BENCHMARK(BM_PlanarIntStereo)->Arg(8)->Arg(16)->Arg(24);

}  // namespace

BENCHMARK_MAIN();
