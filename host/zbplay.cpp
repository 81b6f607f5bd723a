// zbplay: decodes one file through the plug-ins to a 16-bit WAVE file, the
// way the player would play it.
#include <getopt.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/plugin_set.h"
#include "host/progress.h"
#include "host/stream.h"
#include "host/wav_writer.h"
#include "platform/platform.h"

namespace {

using zb::host::time_text;

enum ExitCode {
    kOk = 0,
    kUsage = 1,
    kFileMissing = 2,
    kNoPlugin = 3,
    kOpenFailed = 4,
    kWriteFailed = 5,
    kNoPluginFolder = 6,
    kSeekPastEnd = 7,
};

void usage(FILE *to)
{
    fputs("usage: zbplay [options] FILE\n"
          "  -o, --output OUT.wav     where the samples go (default: FILE's name with .wav, here)\n"
          "  -p, --plugin NAME        use only this plug-in (file or descriptor name)\n"
          "  -s, --seek SECONDS       seek before decoding\n"
          "  -n, --subsong N          play sub-song N (1-based)\n"
          "  -m, --max-seconds N      stop after N seconds of sound\n"
          "  -H, --host-version N     the player version announced (default 8200)\n"
          "  -l, --list               list the plug-ins and exit\n"
          "      --plugins DIR        the plug-in folder (default: PROGDIR/Plugins)\n"
          "      --progdir DIR        the player's folder (default: zbplay's folder)\n"
          "  -d, --debug              show the plug-ins' debug output (also ZB_DEBUG=1)\n"
          "  -q, --quiet              print nothing but errors\n"
          "exit codes: 0 done, 1 usage, 2 file missing, 3 no plug-in takes the file,\n"
          "            4 open failed, 5 output not written, 6 no plug-in folder,\n"
          "            7 seek past the end\n",
          to);
}

struct Options {
    std::string input, output, only, plugin_folder, progdir;
    unsigned long seek = 0, subsong = 0, max_seconds = 0, host_version = zb::host::kDefaultHostVersion;
    bool do_seek = false, list = false, quiet = false, debug = false;
};

std::string own_folder()
{
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return ".";
    path[length] = '\0';
    std::string self = path;
    size_t slash = self.find_last_of('/');
    return slash == std::string::npos ? "." : self.substr(0, slash);
}

std::string default_output(const std::string &input)
{
    size_t slash = input.find_last_of('/');
    std::string name = slash == std::string::npos ? input : input.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return name + ".wav";
}

bool parse_number(const char *text, unsigned long &value)
{
    char *end = nullptr;
    value = strtoul(text, &end, 10);
    return end && *end == '\0' && end != text;
}

// Fills `o` from the command line; on a usage error or --help returns
// false with the exit code in `exit_code`.
bool parse_options(int argc, char **argv, Options &o, int &exit_code)
{
    o.progdir = own_folder();
    const char *debug_env = getenv("ZB_DEBUG");
    o.debug = debug_env && strcmp(debug_env, "1") == 0;
    enum { kPlugins = 1000, kProgdir };
    const option options[] = {{"output", required_argument, nullptr, 'o'},
                              {"plugin", required_argument, nullptr, 'p'},
                              {"seek", required_argument, nullptr, 's'},
                              {"subsong", required_argument, nullptr, 'n'},
                              {"max-seconds", required_argument, nullptr, 'm'},
                              {"host-version", required_argument, nullptr, 'H'},
                              {"list", no_argument, nullptr, 'l'},
                              {"debug", no_argument, nullptr, 'd'},
                              {"quiet", no_argument, nullptr, 'q'},
                              {"help", no_argument, nullptr, 'h'},
                              {"plugins", required_argument, nullptr, kPlugins},
                              {"progdir", required_argument, nullptr, kProgdir},
                              {nullptr, 0, nullptr, 0}};
    int c;
    while ((c = getopt_long(argc, argv, "o:p:s:n:m:H:ldqh", options, nullptr)) != -1) {
        bool ok = true;
        switch (c) {
        case 'o':
            o.output = optarg;
            break;
        case 'p':
            o.only = optarg;
            break;
        case 's':
            ok = parse_number(optarg, o.seek), o.do_seek = true;
            break;
        case 'n':
            ok = parse_number(optarg, o.subsong) && o.subsong > 0;
            break;
        case 'm':
            ok = parse_number(optarg, o.max_seconds);
            break;
        case 'H':
            ok = parse_number(optarg, o.host_version);
            break;
        case 'l':
            o.list = true;
            break;
        case 'd':
            o.debug = true;
            break;
        case 'q':
            o.quiet = true;
            break;
        case 'h':
            usage(stdout);
            exit_code = kOk;
            return false;
        case kPlugins:
            o.plugin_folder = optarg;
            break;
        case kProgdir:
            o.progdir = optarg;
            break;
        default:
            usage(stderr);
            exit_code = kUsage;
            return false;
        }
        if (!ok) {
            fprintf(stderr, "zbplay: bad value for option -%c: %s\n", c < 256 ? c : '-', optarg);
            exit_code = kUsage;
            return false;
        }
    }
    if (!o.list && optind != argc - 1) {
        usage(stderr);
        exit_code = kUsage;
        return false;
    }
    if (!o.list)
        o.input = argv[optind];
    if (o.plugin_folder.empty())
        o.plugin_folder = o.progdir + "/Plugins";
    if (o.output.empty() && !o.list)
        o.output = default_output(o.input);
    return true;
}

void list_plugins(const zb::host::PluginSet &set)
{
    for (const zb::host::Plugin &plugin : set.plugins()) {
        const audio_player *d = plugin.descriptor;
        if (!d) {
            printf("%-20s (refuses this player version)\n", plugin.file_name.c_str());
            continue;
        }
        printf("%-20s %-10s %-38s %-18s %s%s%s\n", plugin.file_name.c_str(), d->name, d->description, d->extensions,
               (d->flags & PLAYER_NEEDS_IMAGE) ? "image" : "path", (d->flags & PLAYER_CAN_SEEK) ? " seek" : "",
               d->api_version == ZB_API_VERSION_EXT ? " ext" : "");
    }
    for (const std::string &name : set.skipped())
        printf("%-20s (does not open as a plug-in library)\n", name.c_str());
}

void print_block(const zb::host::Plugin &plugin, const Zumbra &b, const zb::host::SampleLayout &layout)
{
    printf("plug-in:   %s (%s)\n", plugin.file_name.c_str(), plugin.descriptor->name);
    printf("rate:      %u Hz\n", b.frequency);
    printf("channels:  %u%s\n", b.channel_count,
           layout.kind == zb::host::SampleLayout::Kind::DoubleRateMono ? " (one mono stream at twice the rate)" : "");
    printf("play time: %s\n", b.play_time_ms ? time_text(b.play_time_ms).c_str() : "unknown");
    if (b.bitrate_kbps)
        printf("bit rate:  %u kbit/s\n", b.bitrate_kbps);
    if (b.subsong_count)
        printf("sub-songs: %u (playing %u)\n", b.subsong_count, b.subsong);
    const struct {
        const char *label;
        const char *text;
    } texts[] = {
        {"title", b.title}, {"artist", b.artist}, {"album", b.album}, {"genre", b.genre}, {"comment", b.comment}};
    for (const auto &text : texts)
        if (text.text[0])
            printf("%-10s %.254s\n", (std::string(text.label) + ":").c_str(), text.text);
}

// The progress line on a terminal, redrawn at most ten times a second.
class Progress {
public:
    Progress(bool shown, uint64_t play_time_ms) : shown_(shown), play_time_ms_(play_time_ms) {}

    void update(uint64_t position_ms, bool last = false)
    {
        if (!shown_)
            return;
        auto now = Clock::now();
        if (!last && now - drawn_ < std::chrono::milliseconds(100))
            return;
        drawn_ = now;
        auto wall_ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - start_).count();
        std::string line = zb::host::progress_line(position_ms, play_time_ms_, static_cast<uint64_t>(wall_ms));
        fprintf(stderr, "\r%s\033[K%s", line.c_str(), last ? "\n" : "");
    }

private:
    using Clock = std::chrono::steady_clock;
    bool shown_;
    uint64_t play_time_ms_;
    Clock::time_point start_ = Clock::now();
    Clock::time_point drawn_{};
};

// Decodes the stream into `wav` until its end or the frame limit. `first`
// holds the samples of a decode already made. False when writing failed.
bool decode_to_wav(zb::host::Stream &stream, std::vector<int16_t> first, zb::host::WavWriter &wav, const Options &o,
                   uint64_t &frames)
{
    const zb::host::SampleLayout &layout = stream.layout();
    uint64_t frame_limit = o.max_seconds ? uint64_t{o.max_seconds} * layout.rate : UINT64_MAX;
    uint64_t start_ms = o.do_seek ? uint64_t{o.seek} * 1000 : 0;
    Progress progress(!o.quiet && isatty(STDERR_FILENO), stream.block().play_time_ms);
    auto position_ms = [&] { return start_ms + (layout.rate ? frames * 1000 / layout.rate : 0); };
    std::vector<int16_t> samples = std::move(first);
    frames = 0;
    while (!samples.empty() && frames < frame_limit) {
        uint64_t got = samples.size() / layout.channels;
        if (frames + got > frame_limit)
            samples.resize((frame_limit - frames) * layout.channels);
        frames += samples.size() / layout.channels;
        if (!wav.write(samples))
            return false;
        progress.update(position_ms());
        samples.clear();
        if (frames < frame_limit)
            stream.decode(samples);
    }
    progress.update(position_ms(), true);
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    Options o;
    int exit_code = kOk;
    if (!parse_options(argc, argv, o, exit_code))
        return exit_code;

    zb::platform::show_debug_output(o.debug);
    zb::platform::set_progdir(o.progdir);
    zb::host::PluginSet plugins;
    std::string error;
    if (!plugins.load(o.plugin_folder, static_cast<uint32_t>(o.host_version), error)) {
        fprintf(stderr, "zbplay: %s\n", error.c_str());
        return kNoPluginFolder;
    }
    if (o.list) {
        list_plugins(plugins);
        return kOk;
    }

    struct stat info;
    std::vector<uint8_t> header;
    if (stat(o.input.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        fprintf(stderr, "zbplay: %s is a folder, not a file\n", o.input.c_str());
        return kFileMissing;
    }
    if (stat(o.input.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !zb::host::read_header(o.input, header)) {
        fprintf(stderr, "zbplay: %s: no such file\n", o.input.c_str());
        return kFileMissing;
    }
    if (!o.only.empty() && !plugins.find(o.only)) {
        fprintf(stderr, "zbplay: no plug-in named %s\n", o.only.c_str());
        return kNoPlugin;
    }
    std::vector<zb::host::PluginSet::Candidate> candidates = plugins.players_for(o.input, header, o.only);
    if (candidates.empty()) {
        fprintf(stderr, "zbplay: %s: no plug-in plays this file\n", o.input.c_str());
        return kNoPlugin;
    }
    std::vector<std::string> failures;
    std::unique_ptr<zb::host::Stream> stream = zb::host::open_first_player(candidates, o.input, failures);
    if (o.debug || !stream)
        for (const std::string &failure : failures)
            fprintf(stderr, "zbplay: %s\n", failure.c_str());
    if (!stream)
        return kOpenFailed;

    const zb::host::Plugin &plugin = stream->plugin();
    if (o.subsong && !stream->notify(NOTIFY_SUBSONG, static_cast<uint32_t>(o.subsong)) && !o.quiet)
        fprintf(stderr, "zbplay: %s has no sub-song %lu\n", plugin.file_name.c_str(), o.subsong);
    uint32_t play_time_ms = stream->block().play_time_ms;
    if (o.do_seek) {
        if (play_time_ms && uint64_t{o.seek} * 1000 >= play_time_ms) {
            fprintf(stderr, "zbplay: %lu s is past the end (%s)\n", o.seek, time_text(play_time_ms).c_str());
            return kSeekPastEnd;
        }
        if (stream->seek(static_cast<uint32_t>(o.seek)) < 0 && !o.quiet)
            fprintf(stderr, "zbplay: seeking to %lu s failed\n", o.seek);
    }
    std::vector<int16_t> first;
    stream->decode(first);
    if (o.do_seek && first.empty()) {
        fprintf(stderr, "zbplay: %lu s is past the end\n", o.seek);
        return kSeekPastEnd;
    }
    const zb::host::SampleLayout &layout = stream->layout();
    if (!o.quiet)
        print_block(plugin, stream->block(), layout);

    zb::host::WavWriter wav;
    if (!wav.open(o.output, layout.rate, layout.channels)) {
        fprintf(stderr, "zbplay: cannot write %s\n", o.output.c_str());
        return kWriteFailed;
    }
    uint64_t frames = 0;
    bool written = decode_to_wav(*stream, std::move(first), wav, o, frames);
    stream->close();
    written &= wav.finish();
    if (!written) {
        fprintf(stderr, "zbplay: cannot write %s\n", o.output.c_str());
        return kWriteFailed;
    }
    if (!o.quiet)
        printf("wrote:     %s (%s, %llu frames)\n", o.output.c_str(),
               layout.rate ? time_text(frames * 1000 / layout.rate).c_str() : "?",
               static_cast<unsigned long long>(frames));
    return kOk;
}
