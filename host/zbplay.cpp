// zbplay: decodes one file through the plug-ins to a 16-bit WAVE file, the
// way the player would play it.
#include <getopt.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/plugin_set.h"
#include "host/stream.h"
#include "host/wav_writer.h"
#include "platform/platform.h"

namespace {

enum ExitCode {
    kOk = 0,
    kUsage = 1,
    kFileMissing = 2,
    kNoPlugin = 3,
    kOpenFailed = 4,
    kWriteFailed = 5,
    kNoPluginFolder = 6,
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
          "  -q, --quiet              print nothing but errors\n"
          "exit codes: 0 done, 1 usage, 2 file missing, 3 no plug-in takes the file,\n"
          "            4 open failed, 5 output not written, 6 no plug-in folder\n",
          to);
}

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

std::string time_text(uint64_t ms)
{
    char text[32];
    snprintf(text, sizeof text, "%llu:%02llu.%03llu", static_cast<unsigned long long>(ms / 60000),
             static_cast<unsigned long long>(ms / 1000 % 60), static_cast<unsigned long long>(ms % 1000));
    return text;
}

bool parse_number(const char *text, unsigned long &value)
{
    char *end = nullptr;
    value = strtoul(text, &end, 10);
    return end && *end == '\0' && end != text;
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
    } texts[] = {{"title", b.title}, {"artist", b.artist}, {"album", b.album}, {"genre", b.genre}, {"comment", b.comment}};
    for (const auto &text : texts)
        if (text.text[0])
            printf("%-10s %.254s\n", (std::string(text.label) + ":").c_str(), text.text);
}

}  // namespace

int main(int argc, char **argv)
{
    std::string output, only, plugin_folder, progdir = own_folder();
    unsigned long seek = 0, subsong = 0, max_seconds = 0, host_version = zb::host::kDefaultHostVersion;
    bool do_seek = false, list = false, quiet = false;

    enum { kPlugins = 1000, kProgdir };
    const option options[] = {{"output", required_argument, nullptr, 'o'},
                               {"plugin", required_argument, nullptr, 'p'},
                               {"seek", required_argument, nullptr, 's'},
                               {"subsong", required_argument, nullptr, 'n'},
                               {"max-seconds", required_argument, nullptr, 'm'},
                               {"host-version", required_argument, nullptr, 'H'},
                               {"list", no_argument, nullptr, 'l'},
                               {"quiet", no_argument, nullptr, 'q'},
                               {"help", no_argument, nullptr, 'h'},
                               {"plugins", required_argument, nullptr, kPlugins},
                               {"progdir", required_argument, nullptr, kProgdir},
                               {nullptr, 0, nullptr, 0}};
    int c;
    while ((c = getopt_long(argc, argv, "o:p:s:n:m:H:lqh", options, nullptr)) != -1) {
        bool ok = true;
        switch (c) {
        case 'o': output = optarg; break;
        case 'p': only = optarg; break;
        case 's': ok = parse_number(optarg, seek), do_seek = true; break;
        case 'n': ok = parse_number(optarg, subsong) && subsong > 0; break;
        case 'm': ok = parse_number(optarg, max_seconds); break;
        case 'H': ok = parse_number(optarg, host_version); break;
        case 'l': list = true; break;
        case 'q': quiet = true; break;
        case 'h': usage(stdout); return kOk;
        case kPlugins: plugin_folder = optarg; break;
        case kProgdir: progdir = optarg; break;
        default: usage(stderr); return kUsage;
        }
        if (!ok) {
            fprintf(stderr, "zbplay: bad value for option -%c: %s\n", c < 256 ? c : '-', optarg);
            return kUsage;
        }
    }
    if (!list && optind != argc - 1) {
        usage(stderr);
        return kUsage;
    }

    zb::platform::set_progdir(progdir);
    if (plugin_folder.empty())
        plugin_folder = progdir + "/Plugins";
    zb::host::PluginSet plugins;
    std::string error;
    if (!plugins.load(plugin_folder, static_cast<uint32_t>(host_version), error)) {
        fprintf(stderr, "zbplay: %s\n", error.c_str());
        return kNoPluginFolder;
    }
    if (list) {
        list_plugins(plugins);
        return kOk;
    }

    std::string input = argv[optind];
    struct stat info;
    std::vector<uint8_t> header;
    if (stat(input.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !zb::host::read_header(input, header)) {
        fprintf(stderr, "zbplay: %s: no such file\n", input.c_str());
        return kFileMissing;
    }
    if (!only.empty() && !plugins.find(only)) {
        fprintf(stderr, "zbplay: no plug-in named %s\n", only.c_str());
        return kNoPlugin;
    }
    uint32_t answer = 0;
    const zb::host::Plugin *plugin = plugins.find_player(input, header, answer, only);
    if (!plugin) {
        fprintf(stderr, "zbplay: %s: no plug-in plays this file\n", input.c_str());
        return kNoPlugin;
    }

    zb::host::Stream stream(*plugin);
    if (!stream.open(input, answer, error)) {
        fprintf(stderr, "zbplay: %s\n", error.c_str());
        return kOpenFailed;
    }
    if (subsong && !stream.notify(NOTIFY_SUBSONG, static_cast<uint32_t>(subsong)) && !quiet)
        fprintf(stderr, "zbplay: %s has no sub-song %lu\n", plugin->file_name.c_str(), subsong);
    if (do_seek) {
        int32_t reached = stream.seek(static_cast<uint32_t>(seek));
        if (reached < 0 && !quiet)
            fprintf(stderr, "zbplay: seeking to %lu s failed\n", seek);
    }
    const zb::host::SampleLayout &layout = stream.layout();
    if (!quiet)
        print_block(*plugin, stream.block(), layout);

    if (output.empty())
        output = default_output(input);
    zb::host::WavWriter wav;
    if (!wav.open(output, layout.rate, layout.channels)) {
        fprintf(stderr, "zbplay: cannot write %s\n", output.c_str());
        return kWriteFailed;
    }
    bool progress = !quiet && isatty(STDERR_FILENO);
    uint64_t frame_limit = max_seconds ? uint64_t{max_seconds} * layout.rate : UINT64_MAX;
    uint64_t frames = 0;
    std::vector<int16_t> samples;
    bool written = true;
    while (frames < frame_limit) {
        samples.clear();
        int32_t got = stream.decode(samples);
        if (got <= 0)
            break;
        if (frames + static_cast<uint64_t>(got) > frame_limit)
            samples.resize((frame_limit - frames) * layout.channels);
        frames += samples.size() / layout.channels;
        if (!wav.write(samples)) {
            written = false;
            break;
        }
        if (progress && layout.rate)
            fprintf(stderr, "\r%s", time_text(frames * 1000 / layout.rate).c_str());
    }
    stream.close();
    written &= wav.finish();
    if (progress)
        fputc('\n', stderr);
    if (!written) {
        fprintf(stderr, "zbplay: cannot write %s\n", output.c_str());
        return kWriteFailed;
    }
    if (!quiet)
        printf("wrote:     %s (%s, %llu frames)\n", output.c_str(),
               layout.rate ? time_text(frames * 1000 / layout.rate).c_str() : "?",
               static_cast<unsigned long long>(frames));
    return kOk;
}
