// ZBPSF.bin through ZB_PSF and the host: a 60-second song that keys on all
// 24 voices with reverb under a vertical-blank-paced driver, and the same
// song with a main loop that never idles.
#include "bench_support.h"
#include "fixtures/psf_fixture.h"
#include "platform/platform.h"

namespace {

using zb::fixtures::psf::DriverSong;

void render(benchmark::State &state, const char *file, bool busy)
{
    // The bridge loads its module from PROGDIR:Plugins/data.
    zb::platform::set_progdir(zb::bench::plugin_dir() + "/..");
    zb::bench::run_made_file_benchmark(state, "PSF", file, [busy] {
        return zb::fixtures::psf::driver_song(
            {.voices = 24, .reverb = true, .melody = true, .busy = busy, .tags = "length=1:00\nfade=0\n"});
    });
}

void BM_PsfVblankPaced(benchmark::State &state) { render(state, "psf-24-voices.psf", false); }
void BM_PsfNeverIdle(benchmark::State &state) { render(state, "psf-24-voices-busy.psf", true); }

}  // namespace

BENCHMARK(BM_PsfVblankPaced)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PsfNeverIdle)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_MAIN();
