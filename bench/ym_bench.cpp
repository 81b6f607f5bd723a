// ZB_YM rendering a 60-second YM6 tune through the host: every voice sounds,
// with the envelope, noise, a SID effect and a digidrum running.
#include "bench_support.h"
#include "fixtures/ym_fixture.h"

namespace {

namespace fx = zb::fixtures::ym;

zb::fixtures::Bytes sixty_second_tune()
{
    fx::Ym5Tune tune;
    tune.magic = "YM6!";
    tune.drums = {zb::fixtures::Bytes(4000, 200)};
    for (int i = 0; i < 3000; ++i) {
        fx::Frame f = fx::tone_frame(static_cast<uint16_t>(200 + i % 100));
        f[2] = 150;   // voice B
        f[4] = 3;     // voice C held high for the SID
        f[6] = 12;    // noise
        f[7] = 0x30;  // tones on, noise on A, B and C
        f[9] = 0x10;  // voice B on the envelope
        f[10] = 12;
        f[11] = 0x40;
        f[13] = i % 25 == 0 ? 0x0C : 0xFF;
        f[1] |= 0x30;  // SID on voice C
        f[6] |= 4 << 5;
        f[14] = 149;
        if (i % 50 == 0) {  // a digidrum on voice A each second
            f[3] = 0x40 | 0x10;
            f[8] = 1 << 5;
            f[15] = 100;
        }
        tune.frames.push_back(f);
    }
    return fx::ym5(tune);
}

void BM_YmSixtySeconds(benchmark::State &state)
{
    static const std::string path = [] {
        std::string file = "/tmp/zb-bench-ym.ym";
        zb::fixtures::write_file(file, sixty_second_tune());
        return file;
    }();
    zb::bench::run_decode_benchmark(state, zb::bench::plugin_dir(), "ZB_YM", path);
}
BENCHMARK(BM_YmSixtySeconds)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
