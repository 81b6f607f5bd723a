// ZB_RA through the host over 10-minute files: RealAudio 14.4 (8000 Hz mono)
// and AC-3 in RealMedia (44100 Hz stereo), each timed side by side with
// `ffmpeg -i F -f s16le -` in the same run. ffmpeg reads the AC-3 file
// itself; it cannot read the version-3 header that ZB_RA plays, so for 14.4
// it decodes its own RealMedia file of the same frames. Target: ratio (the
// plug-in's speed over ffmpeg's) 1.0 or better.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "bench_support.h"
#include "fixtures/ra_file.h"

extern char **environ;

namespace {

namespace rafile = zb::fixtures::ra;
using zb::fixtures::Bytes;

constexpr double kSeconds = 600;

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// ffmpeg decoding `path` to 16-bit PCM on a pipe that goes nowhere.
bool ffmpeg_decode(const std::string &path)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const char *argv[] = {"ffmpeg", "-nostdin", "-loglevel", "error", "-i", path.c_str(), "-f", "s16le", "-", nullptr};
    pid_t child;
    int status = 0;
    bool ok = posix_spawnp(&child, "ffmpeg", &actions, nullptr, const_cast<char **>(argv), environ) == 0 &&
              waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return ok;
}

// The files are made once and kept in /tmp between runs.
std::string made_file(const std::string &name, const std::function<Bytes()> &build)
{
    std::string path = "/tmp/zb-bench-" + name;
    if (!std::filesystem::exists(path))
        zb::fixtures::write_file(path, build());
    return path;
}

void side_by_side(benchmark::State &state, const std::string &ours, const std::string &ffmpegs)
{
    double sound = 0, plugin_time = 0, ffmpeg_time = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        sound += zb::bench::decode_file(state, zb::bench::plugin_dir(), "ZB_RA", ours).seconds_of_sound();
        plugin_time += seconds_since(start);
        start = std::chrono::steady_clock::now();
        if (!ffmpeg_decode(ffmpegs)) {
            state.SkipWithError("ffmpeg could not decode the file");
            return;
        }
        ffmpeg_time += seconds_since(start);
    }
    state.counters["x_realtime"] = plugin_time > 0 ? sound / plugin_time : 0;
    state.counters["ffmpeg_x_realtime"] = ffmpeg_time > 0 ? sound / ffmpeg_time : 0;
    state.counters["ratio"] = plugin_time > 0 ? ffmpeg_time / plugin_time : 0;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_Ra144TenMinutes(benchmark::State &state)
{
    std::string ffmpegs =
        made_file("ra144.rm", [] { return rafile::ffmpeg_realmedia("real_144", 1000, 8000, 1, kSeconds); });
    std::string ours = made_file("ra144.ra", [&] {
        std::ifstream in(ffmpegs, std::ios::binary);
        return rafile::ra144_bare_from(Bytes(std::istreambuf_iterator<char>(in), {}));
    });
    side_by_side(state, ours, ffmpegs);
}

void BM_Ac3StereoTenMinutes(benchmark::State &state)
{
    std::string file = made_file("ac3.rm", [] { return rafile::ffmpeg_realmedia("ac3", 1000, 44100, 2, kSeconds); });
    side_by_side(state, file, file);
}

BENCHMARK(BM_Ra144TenMinutes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Ac3StereoTenMinutes)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
