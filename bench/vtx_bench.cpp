// ZB_VTX rendering a 60-second tune of three tones, noise and an envelope
// through the host library. Target: 300 x real time in the Release build.
#include "bench_support.h"
#include "fixtures/vtx_fixture.h"

namespace {

void BM_VtxSixtySeconds(benchmark::State &state)
{
    static const std::string path = [] {
        namespace fx = zb::fixtures::vtx;
        fx::VtxTune tune = fx::demo_tune();
        std::vector<fx::Frame> bars = tune.frames;
        tune.frames.clear();
        while (tune.frames.size() < 60 * 50) {
            for (fx::Frame frame : bars) {
                frame[6] = static_cast<uint8_t>(tune.frames.size() % 32);
                frame[7] = 0x30;  // noise on A as well
                tune.frames.push_back(frame);
            }
        }
        tune.frames.resize(60 * 50);
        std::string file = "/tmp/zb-bench-sixty.vtx";
        zb::fixtures::write_file(file, fx::file(tune));
        return file;
    }();
    zb::bench::run_decode_benchmark(state, zb::bench::plugin_dir(), "ZB_VTX", path);
}
BENCHMARK(BM_VtxSixtySeconds)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
