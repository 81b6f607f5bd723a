#include "bench_support.h"

#include <sys/resource.h>

#include <chrono>
#include <set>
#include <vector>

#include "fixtures/fixture.h"
#include "fixtures/sample_encoders.h"
#include "host/plugin_set.h"
#include "host/stream.h"

namespace zb::bench {

std::string plugin_dir() { return ZB_BENCH_PLUGIN_DIR; }
std::string stub_dir() { return ZB_BENCH_STUB_DIR; }

Decoded decode_file(benchmark::State &state, const std::string &folder, const std::string &plugin,
                    const std::string &path)
{
    // The plug-in set stays loaded for the whole run, as in the player.
    static std::string loaded_folder;
    static host::PluginSet *plugins = nullptr;
    if (!plugins || loaded_folder != folder) {
        delete plugins;
        plugins = new host::PluginSet;
        std::string error;
        if (!plugins->load(folder, host::kDefaultHostVersion, error)) {
            state.SkipWithError(error.c_str());
            return {};
        }
        loaded_folder = folder;
    }
    std::vector<uint8_t> header;
    std::vector<std::string> failures;
    std::unique_ptr<host::Stream> opened =
        host::read_header(path, header)
            ? host::open_first_player(plugins->players_for(path, header, plugin), path, failures)
            : nullptr;
    if (!opened) {
        state.SkipWithError(("no plug-in plays " + path).c_str());
        return {};
    }
    host::Stream &stream = *opened;
    Decoded decoded;
    decoded.rate = stream.layout().rate;
    std::vector<int16_t> samples;
    while (int32_t got = stream.decode(samples)) {
        decoded.frames += static_cast<uint64_t>(got);
        samples.clear();
    }
    return decoded;
}

void run_decode_benchmark(benchmark::State &state, const std::string &folder, const std::string &plugin,
                          const std::string &path)
{
    double sound = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        sound += decode_file(state, folder, plugin, path).seconds_of_sound();
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["x_realtime"] = wall > 0 ? sound / wall : 0;
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void run_made_file_benchmark(benchmark::State &state, const std::string &plugin, const std::string &file_name,
                             const std::function<std::vector<uint8_t>()> &build)
{
    // Benchmark functions run more than once; each file is made once.
    static std::set<std::string> made;
    std::string path = "/tmp/zb-bench-" + file_name;
    if (made.insert(file_name).second && !fixtures::write_file(path, build())) {
        state.SkipWithError(("cannot write " + path).c_str());
        return;
    }
    run_decode_benchmark(state, plugin_dir(), plugin, path);
}

std::vector<int16_t> stereo_tone(uint32_t rate, uint32_t seconds)
{
    return fixtures::interleave(fixtures::sine(440, rate, seconds * rate), fixtures::sine(660, rate, seconds * rate));
}

}  // namespace zb::bench
