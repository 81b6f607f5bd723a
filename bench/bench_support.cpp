#include "bench_support.h"

#include <chrono>
#include <vector>

#include "fixtures/fixture.h"
#include "fixtures/sample_encoders.h"
#include "host/plugin_set.h"
#include "host/stream.h"
#include "whole_process.h"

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
    std::vector<host::OpenFailure> failures;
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
    state.counters["x_realtime"] = wall > 0 ? sound / wall : 0;
    // The memory is the player's own over the same file: this process holds
    // what the benchmarks made and every plug-in set it loaded.
    ProcessRun player = run_process(zbplay_command(path, folder == plugin_dir() ? "" : folder, plugin));
    if (!player.ok)
        state.SkipWithError(("zbplay failed on " + path).c_str());
    state.counters["peak_rss_mb"] = player.peak_rss_mb;
}

std::string made_file(benchmark::State &state, const std::string &file_name,
                      const std::function<std::vector<uint8_t>()> &build)
{
    // Made in a child process, so that the benchmark process does not keep
    // the builder's memory: a zbplay child started later would count it in
    // its own peak (a forked child's peak includes what it shares with its
    // parent).
    std::string path = "/tmp/zb-bench-" + file_name;
    if (!make_once(state, path, [&] { return fixtures::write_file(path, build()); }))
        return {};
    return path;
}

void run_made_file_benchmark(benchmark::State &state, const std::string &plugin, const std::string &file_name,
                             const std::function<std::vector<uint8_t>()> &build)
{
    std::string path = made_file(state, file_name, build);
    if (!path.empty())
        run_decode_benchmark(state, plugin_dir(), plugin, path);
}

void run_made_file_versus_ffmpeg(benchmark::State &state, const std::string &file_name, double seconds_of_sound,
                                 const std::function<std::vector<uint8_t>()> &build)
{
    std::string path = made_file(state, file_name, build);
    if (!path.empty())
        run_versus_tool(state, path, seconds_of_sound, ffmpeg_command(path));
}

std::vector<int16_t> stereo_tone(uint32_t rate, uint32_t seconds)
{
    return fixtures::interleave(fixtures::sine(440, rate, seconds * rate), fixtures::sine(660, rate, seconds * rate));
}

}  // namespace zb::bench
