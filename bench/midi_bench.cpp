// ZB_MIDI through the host over a dense 60-second song: eight instruments
// playing a chord every eighth note. Target: 100x real time or more.
#include <filesystem>

#include "bench_support.h"
#include "fixtures/midi_file.h"
#include "platform/platform.h"

namespace {

void BM_MidiDenseSong(benchmark::State &state)
{
    // The synthesiser's configuration is in the player's folder.
    zb::platform::set_progdir(std::filesystem::path(zb::bench::plugin_dir()).parent_path().string());
    zb::bench::run_made_file_benchmark(state, "ZB_MIDI", "dense.mid",
                                       [] { return zb::fixtures::midi::dense_song(60); });
}

BENCHMARK(BM_MidiDenseSong)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
