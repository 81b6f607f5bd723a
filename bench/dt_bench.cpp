// ZB_DT over a 10-minute 8SVX sound, through the datatypes layer.
#include "bench_support.h"
#include "fixtures/svx_file.h"

namespace {

void BM_Svx10MinutesMono(benchmark::State &state)
{
    zb::bench::run_made_file_benchmark(state, "ZB_DT", "ten-minutes.8svx", [] {
        zb::fixtures::SvxSound sound;
        sound.rate = 22050;
        sound.left = zb::fixtures::sine8(440, 22050, 22050 * 600);
        return zb::fixtures::svx_file(sound);
    });
}
BENCHMARK(BM_Svx10MinutesMono)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
