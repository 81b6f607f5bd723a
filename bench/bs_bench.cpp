// The ZB_BS bridge with the build's ZB_BS.bin rendering the busy demo tune
// (a minute of four voices: samples, synth instruments with every synthesis
// effect, arpeggios, vibrato and slides) through the host, one tick per
// request across the process boundary; and the engine alone on the same
// tune, to tell its own work from the exchange of signals.
#include <chrono>
#include <cstring>
#include <memory>

#include "bench_support.h"
#include "bs_player.h"
#include "fixtures/bs_fixture.h"
#include "platform/platform.h"

namespace {

void BM_BsDemoTune(benchmark::State &state)
{
    // The bridge loads its module from PROGDIR:Plugins/data.
    zb::platform::set_progdir(zb::bench::plugin_dir() + "/..");
    zb::bench::run_made_file_benchmark(state, "ZB_BS", "demo.bs",
                                       [] { return zb::fixtures::bs::file(zb::fixtures::bs::demo_tune()); });
}
BENCHMARK(BM_BsDemoTune)->Unit(benchmark::kMillisecond);

void BM_BsEngineAlone(benchmark::State &state)
{
    zb::fixtures::Bytes file = zb::fixtures::bs::file(zb::fixtures::bs::demo_tune());
    double sound = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto image = std::make_unique<uint8_t[]>(file.size());
        memcpy(image.get(), file.data(), file.size());
        zb::bs::Module module(image.get(), file.size());
        zb::bs::Player player(module, true);
        if (player.Start() != zb::bs::LoadResult::Loaded) {
            state.SkipWithError("the demo tune does not load");
            return;
        }
        while (player.Run()) {
            benchmark::DoNotOptimize(player.mixer().Mix().data());
            sound += 1.0 / 50;
        }
    }
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["x_realtime"] = wall > 0 ? sound / wall : 0;
}
BENCHMARK(BM_BsEngineAlone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
