// ZB_TTA through the host over a 10-minute 16-bit stereo file made by the
// test encoder, and ffmpeg decoding the same file to raw samples in the same
// run, as it comes (on several threads) and on one thread. Target: the
// plug-in at least as fast as ffmpeg (ratio 1.0 or more).
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>

#include "bench_support.h"
#include "fixtures/tta_file.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kSeconds = 600;
const std::string kFileName = "tta-16-stereo-10min.tta";

double g_plugin_x_realtime = 0;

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
    g_plugin_x_realtime = state.counters["x_realtime"];
}

// ffmpeg decoding the same file to raw samples, with `options`. Needs the
// plug-in's benchmark first: it writes the file.
void run_ffmpeg(benchmark::State &state, const std::string &options)
{
    const std::string command =
        "ffmpeg -nostdin -loglevel error " + options + " -i /tmp/zb-bench-" + kFileName + " -f s16le - > /dev/null";
    double wall = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    double x_realtime = wall > 0 ? kSeconds * static_cast<double>(state.iterations()) / wall : 0;
    state.counters["x_realtime"] = x_realtime;
    state.counters["plugin_vs_ffmpeg"] = x_realtime > 0 ? g_plugin_x_realtime / x_realtime : 0;
}

// As given: ffmpeg decodes TTA frames on several threads at once.
void BM_FfmpegSameFile(benchmark::State &state) { run_ffmpeg(state, ""); }
// On one thread, as the plug-in decodes in the player's task.
void BM_FfmpegSameFileOneThread(benchmark::State &state) { run_ffmpeg(state, "-threads 1"); }

BENCHMARK(BM_Tta16Stereo10Min)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegSameFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegSameFileOneThread)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
