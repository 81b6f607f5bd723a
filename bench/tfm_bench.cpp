// ZB_TFM rendering 60 s of a TFC tune with all six channels sounding (the
// eight algorithms spread over them, feedback, SSG-EG on two operators)
// through the host library. Target: 300 x real time in the Release build.
// A TFC tune never ends by itself, so the stream is cut at 60 s.
#include <sys/resource.h>

#include <chrono>

#include "bench_support.h"
#include "fixtures/tfm_fixture.h"
#include "host/plugin_set.h"
#include "host/stream.h"

namespace {

constexpr uint32_t kSeconds = 60;

void BM_TfmSixSoundingChannels(benchmark::State &state)
{
    static const std::string path = [] {
        std::string file = "/tmp/zb-bench-busy.tfc";
        zb::fixtures::write_file(file, zb::fixtures::tfm::tfc_busy_tune());
        return file;
    }();
    zb::host::PluginSet plugins;
    std::string error;
    const zb::host::Plugin *plugin = nullptr;
    if (!plugins.load(zb::bench::plugin_dir(), zb::host::kDefaultHostVersion, error) ||
        !(plugin = plugins.find("ZB_TFM"))) {
        state.SkipWithError(error.empty() ? "no ZB_TFM" : error.c_str());
        return;
    }
    double sound = 0;
    auto start = std::chrono::steady_clock::now();
    std::vector<int16_t> samples;
    for (auto _ : state) {
        zb::host::Stream stream(*plugin);
        if (!stream.open(path, 2, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        uint64_t frames = 0;
        while (frames < uint64_t{kSeconds} * 44100) {
            int32_t got = stream.decode(samples);
            if (got <= 0)
                break;
            frames += static_cast<uint64_t>(got);
            samples.clear();
        }
        sound += static_cast<double>(frames) / 44100;
    }
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["x_realtime"] = wall > 0 ? sound / wall : 0;
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_TfmSixSoundingChannels)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
