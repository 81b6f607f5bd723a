// ZB_HVL rendering a 61-second, 16-voice HVL tune through the host: every
// voice sounding, with square and filter modulation running and one voice
// ring-modulated.
#include "bench_support.h"
#include "fixtures/hvl_fixture.h"

namespace {

namespace fx = zb::fixtures::hvl;

void BM_HvlSixteenVoices(benchmark::State &state)
{
    // 32 positions of 16 rows at tempo 6: 61.44 s.
    zb::bench::run_made_file_benchmark(state, "ZB_HVL", "hvl-16-voices.hvl",
                                       [] { return fx::image(fx::demo_tune(32, 16)); });
}
BENCHMARK(BM_HvlSixteenVoices)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
