// ZB_YMAmp with its engine module rendering 60-second dumps through the
// host: a GYM with six FM channels on the LFO, about 40 DAC bytes a slice,
// three PSG tones and noise; a CYM with all eight YM2151 channels.
#include <filesystem>

#include "bench_support.h"
#include "fixtures/gym_fixture.h"
#include "platform/platform.h"

namespace {

namespace fx = zb::fixtures::gym;

constexpr int kSlices = 60 * 30;

zb::fixtures::Bytes sixty_second_gym()
{
    fx::GymStream s;
    s.lfo(3);
    for (int c = 0; c < 6; ++c)
        s.fm_tone(c, 600 + 90 * c, 4, true, 2);
    for (int c = 0; c < 3; ++c)
        s.psg_tone(c, 200 + 60 * c, 4);
    s.psg_noise(5, 6).dac_enable();
    for (int slice = 0; slice < kSlices; ++slice) {
        if (slice % 15 == 0)  // a new note on one channel twice a second
            s.fm(1, 0x28, 0x00).fm_tone(slice / 15 % 3, 500 + slice % 700, 4, true, 2);
        for (int d = 0; d < 40; ++d)
            s.dac(128 + (d * 37 + slice) % 100 - 50);
        s.wait(2);
    }
    return fx::gym_file(s.bytes(), fx::Wrapping::Header);
}

zb::fixtures::Bytes sixty_second_cym()
{
    fx::CymStream s;
    for (int c = 0; c < 8; ++c)
        s.tone(c, 0x30 + 4 * c, 0xF, c % 8);
    for (int slice = 0; slice < kSlices; ++slice) {
        if (slice % 15 == 0)
            s.write(0x28 + slice / 15 % 8, 0x20 + slice % 0x50);
        s.wait();
    }
    return s.bytes();
}

void BM_YmampGymSixtySeconds(benchmark::State &state)
{
    zb::platform::set_progdir(std::filesystem::path(zb::bench::plugin_dir()).parent_path().string());
    zb::bench::run_made_file_benchmark(state, "ZB_YMAmp", "ymamp.gym", sixty_second_gym);
}
BENCHMARK(BM_YmampGymSixtySeconds)->Unit(benchmark::kMillisecond);

void BM_YmampCymSixtySeconds(benchmark::State &state)
{
    zb::platform::set_progdir(std::filesystem::path(zb::bench::plugin_dir()).parent_path().string());
    zb::bench::run_made_file_benchmark(state, "ZB_YMAmp", "ymamp.cym", sixty_second_cym);
}
BENCHMARK(BM_YmampCymSixtySeconds)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
