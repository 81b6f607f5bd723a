// zbplay: decodes one file through the plug-ins to a 16-bit WAVE file, the
// way the player would play it. main() runs the stages in turn: the
// options, the plug-ins, the paths' checks, the open, the position, the
// write and the report; each stage that ends the run has said why.
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "headroom/headroom.h"
#include "host/default_output.h"
#include "host/exit_codes.h"
#include "host/messages.h"
#include "host/options.h"
#include "host/path_checks.h"
#include "host/plugin_rules.h"
#include "host/plugin_set.h"
#include "host/progress.h"
#include "host/shown_text.h"
#include "host/stop_signals.h"
#include "host/stream.h"
#include "host/text_out_of_output.h"
#include "host/wav_writer.h"
#include "platform/platform.h"
#include "text/shown_text.h"

namespace {

using namespace zb::host::exit_codes;
using zb::host::clock_text;
using zb::host::Options;
using zb::host::say;
using zb::host::show;
using zb::host::shown_text;
using zb::host::Stream;
using zb::host::time_text;
using zb::host::warn;
using zb::text::shown_on_one_line;

// What a stage gives back: the exit code the run ends with, or none when
// the run goes on.
using RunEnd = std::optional<int>;
constexpr RunEnd kRunGoesOn = std::nullopt;

// The folder zbplay runs from, the default PROGDIR.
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

// What zbplay reads besides its command line: where it is, and its
// environment.
zb::host::Environment environment()
{
    return {.own_folder = own_folder(),
            .debug = getenv("ZB_DEBUG"),
            .default_length = getenv("ZB_DEFAULT_LENGTH"),
            .engine_timeout = getenv("ZB_ENGINE_TIMEOUT")};
}

// Why a plug-in did not start: what it said, or else the player version.
std::string not_started_because(const zb::host::Plugin &plugin, unsigned long host_version)
{
    return plugin.refuses_version() ? "refuses player version " + std::to_string(host_version)
                                    : "did not start: " + plugin.refusal;
}

// A plug-in's line: its file, its name, description and extensions, and
// how it takes a file; or why it did not start.
void list_plugin(const zb::host::Plugin &plugin, unsigned long host_version)
{
    const audio_player *d = plugin.descriptor;
    if (!d) {
        // The plug-in's lines, in its one line of the table.
        std::string because = not_started_because(plugin, host_version);
        for (size_t at; (at = because.find('\n')) != std::string::npos;)
            because.replace(at, 1, "; ");
        show(stdout, "%-20s (%s)\n", shown_on_one_line(plugin.file_name).c_str(), because.c_str());
        return;
    }
    show(stdout, "%-20s %-10s %-38s %-18s %s%s%s\n", shown_on_one_line(plugin.file_name).c_str(), d->name,
         d->description, d->extensions, (d->flags & PLAYER_NEEDS_IMAGE) ? "image" : "path",
         (d->flags & PLAYER_CAN_SEEK) ? " seek" : "", d->api_version == ZB_API_VERSION_EXT ? " ext" : "");
}

// One plug-in a line under a line that names the columns, in file-name
// order, the files that do not open as plug-in libraries among them.
void list_plugins(const zb::host::PluginSet &set, unsigned long host_version)
{
    show(stdout, "%-20s %-10s %-38s %-18s %s\n", "file", "name", "description", "extensions", "how");
    auto skipped = set.skipped().begin();
    auto list_skipped_before = [&](const std::string *name) {
        for (; skipped != set.skipped().end() && (!name || skipped->file_name < *name); ++skipped)
            show(stdout, "%-20s (does not open as a plug-in library)\n", shown_on_one_line(skipped->file_name).c_str());
    };
    for (const zb::host::Plugin &plugin : set.plugins()) {
        list_skipped_before(&plugin.file_name);
        list_plugin(plugin, host_version);
    }
    list_skipped_before(nullptr);
}

void print_block(FILE *to, const zb::host::Plugin &plugin, const Zumbra &b, const zb::host::SampleLayout &layout)
{
    show(to, "plug-in:   %s (%s)\n", shown_on_one_line(plugin.file_name).c_str(), plugin.descriptor->name);
    show(to, "rate:      %u Hz\n", b.frequency);
    show(to, "channels:  %u\n", layout.channels);
    if (layout.kind != zb::host::SampleLayout::Kind::Interleaved)
        show(to, "written:   %u Hz, %u channel%s (%s)\n", layout.rate, layout.channels, layout.channels == 1 ? "" : "s",
             layout.kind == zb::host::SampleLayout::Kind::DoubleRateMono ? "one mono stream at twice the rate"
                                                                         : "two channel buffers at twice the rate");
    show(to, "play time: %s\n", b.play_time_ms ? time_text(b.play_time_ms).c_str() : "unknown");
    if (b.bitrate_kbps)
        show(to, "bit rate:  %u kbit/s\n", b.bitrate_kbps);
    if (b.subsong_count)
        show(to, "sub-songs: %u (playing %u)\n", b.subsong_count, b.subsong);
    const struct {
        const char *label;
        const char *text;
    } texts[] = {
        {"title", b.title}, {"artist", b.artist}, {"album", b.album}, {"genre", b.genre}, {"comment", b.comment}};
    for (const auto &text : texts)
        if (std::string shown = shown_text(text.text); !shown.empty())
            show(to, "%-10s %s\n", (std::string(text.label) + ":").c_str(), shown.c_str());
}

// Asks for sub-song `o.subsong`; false (with a message) when the file has
// no such sub-song.
bool choose_subsong(Stream &stream, const Options &o)
{
    if (!o.subsong)
        return true;
    uint32_t songs = std::max<uint32_t>(stream.block().subsong_count, 1);
    bool played = o.subsong <= songs && stream.notify(NOTIFY_SUBSONG, static_cast<uint32_t>(o.subsong));
    if (played || o.subsong == 1)
        return true;
    say(stderr, "zbplay: %s has no sub-song %lu (%u sub-song%s)\n", shown_on_one_line(o.input).c_str(), o.subsong,
        songs, songs == 1 ? "" : "s");
    return false;
}

// A seek at or past the end of the input: one line, whichever stage finds
// it, with the play time where the plug-in reports one.
int refuse_past_end(const Options &o, uint32_t play_time_ms)
{
    std::string play_time = play_time_ms ? " (" + time_text(play_time_ms) + ")" : "";
    say(stderr, "zbplay: %s: %lu s is past the end%s\n", shown_on_one_line(o.input).c_str(), o.seek, play_time.c_str());
    return kSeekPastEnd.code;
}

// Seeks to `o.seek` seconds. Where the play time is known, a landing at or
// past its end is past the end, whatever the plug-in answered (a library may
// accept any target and leave the stream at its last frame); so is a request
// at or past the play time that fails, or that a plug-in answers 0 for its
// restart. A plug-in that rounds its play time down may still have sound
// within that unit past it (plugin_rules). Otherwise a plug-in that
// cannot seek, or whose seek fails inside the piece, plays from the start
// after a warning; one that answers another position than the one asked for
// did not land there, and plays from where it says it is after a warning (an
// answer of 0 too: the start of a frame that holds the target). `start_ms`
// is where decoding starts.
RunEnd seek_to_start(Stream &stream, const Options &o, uint64_t &start_ms)
{
    start_ms = 0;
    if (!o.seek)
        return kRunGoesOn;
    const zb::host::Plugin &plugin = stream.plugin();
    if (!(plugin.descriptor->flags & PLAYER_CAN_SEEK)) {
        warn(stderr, o.input, "%s cannot seek; playing from the start\n", shown_on_one_line(plugin.file_name).c_str());
        return kRunGoesOn;
    }
    int32_t reached = stream.seek(static_cast<uint32_t>(o.seek));
    uint32_t play_time_ms = stream.block().play_time_ms;
    const zb::host::PluginRules &rules = zb::host::plugin_rules(*plugin.descriptor);
    bool restarted = reached == 0 && rules.answers_0_past_the_end;
    bool past_end = reached < 0 || restarted ? uint64_t{o.seek} * 1000 >= play_time_ms
                                             : zb::host::past_the_end(rules.play_time, play_time_ms,
                                                                      uint64_t{static_cast<uint32_t>(reached)} * 1000);
    if (play_time_ms && past_end)
        return refuse_past_end(o, play_time_ms);
    if (reached >= 0 && static_cast<unsigned long>(reached) == o.seek) {
        start_ms = uint64_t{o.seek} * 1000;
        return kRunGoesOn;
    }
    if (reached >= 0) {
        start_ms = uint64_t{static_cast<uint32_t>(reached)} * 1000;
        warn(stderr, o.input, "seeking to %lu s landed at %s; playing from there\n", o.seek,
             clock_text(start_ms).c_str());
        return kRunGoesOn;
    }
    warn(stderr, o.input, "seeking to %lu s failed; playing from the start\n", o.seek);
    std::string error;
    if (!stream.reopen(error) || !choose_subsong(stream, o)) {
        say(stderr, "zbplay: %s\n", error.c_str());
        return kOpenFailed.code;
    }
    return kRunGoesOn;
}

// " at player version N; K plug-ins refuse that version: ..." when some
// plug-ins refused the version (they cannot be asked about the file), else "".
std::string version_refusals(const zb::host::PluginSet &plugins, unsigned long host_version)
{
    std::string names;
    size_t count = 0;
    for (const zb::host::Plugin &plugin : plugins.plugins())
        if (plugin.refuses_version())
            names += (count++ ? ", " : "") + shown_on_one_line(plugin.short_name());
    if (!count)
        return "";
    return " at player version " + std::to_string(host_version) + "; " + std::to_string(count) +
           (count == 1 ? " plug-in refuses" : " plug-ins refuse") + " that version: " + names;
}

// Why no plug-in plays the file: a -p name that several plug-ins share
// names them; the plug-ins that did not start or load (short of memory,
// say) may be the ones this file needed, and a tag too long to look behind
// may hide its format.
void say_why_no_player(const zb::host::PluginSet &plugins, const Options &o, const std::vector<uint8_t> &header)
{
    std::vector<const zb::host::Plugin *> named = plugins.named(o.only);
    if (named.size() == 1 && named.front()->descriptor) {
        say(stderr, "zbplay: %s: %s does not take this file\n", shown_on_one_line(o.input).c_str(),
            shown_on_one_line(named.front()->short_name()).c_str());
    } else if (named.size() < 2) {
        say(stderr, "zbplay: %s: no plug-in plays this file%s\n", shown_on_one_line(o.input).c_str(),
            version_refusals(plugins, o.host_version).c_str());
    } else {
        std::string names;
        for (const zb::host::Plugin *plugin : named)
            names += (names.empty() ? "" : ", ") + shown_on_one_line(plugin->short_name());
        std::string only = shown_on_one_line(o.only);
        say(stderr,
            "zbplay: %s: no plug-in named %s plays this file (%s is the name of %s; -p with a file "
            "name picks one)\n",
            shown_on_one_line(o.input).c_str(), only.c_str(), only.c_str(), names.c_str());
    }
    if (uint64_t tag = zb::host::tag_past_header_bound(header))
        say(stderr,
            "zbplay: %s starts with an ID3v2 tag of %llu bytes; zbplay shows the plug-ins the %zu bytes "
            "behind a tag of at most %zu bytes (%zu MiB in all)\n",
            shown_on_one_line(o.input).c_str(), static_cast<unsigned long long>(tag), zb::host::kHeaderBytes,
            zb::host::kMaxTaggedHeaderBytes - zb::host::kHeaderBytes, zb::host::kMaxTaggedHeaderBytes >> 20);
    for (const zb::host::Plugin &plugin : plugins.plugins())
        if (!plugin.refusal.empty())
            say(stderr, "zbplay: %s did not start: %s\n", shown_on_one_line(plugin.file_name).c_str(),
                plugin.refusal.c_str());
    for (const zb::host::PluginSet::Skipped &skipped : plugins.skipped())
        say(stderr, "zbplay: %s did not load%s%s\n", shown_on_one_line(skipped.file_name).c_str(),
            skipped.reason.empty() ? "" : ": ", skipped.reason.c_str());
}

// How the write ended: the stream's end, the length limit, a WAV that holds
// no more, the stream's error, the output's failure (the WAV writer has the
// reason) or a stop signal.
enum class WriteOutcome { Finished, Limit, WavFull, DecodeError, OutputFailed, Stopped };

// Where the decode stops, in seconds of sound: -m's limit, the default
// length for a stream without a play time, 0 for none.
unsigned long length_limit(const Options &o, const Zumbra &block)
{
    if (o.max_seconds)
        return o.max_seconds;
    return block.play_time_ms ? 0 : o.default_seconds;
}

// Writes the samples of the decode already made, then decodes into `wav`
// until the end, the frame limit, a failure or a stop signal. The layout's
// rate is not 0: the WAV opens only for a rate it can hold.
WriteOutcome decode_to_wav(Stream &stream, size_t frames_in_hand, zb::host::WavWriter &wav, const Options &o,
                           uint64_t start_ms, uint64_t &frames)
{
    const zb::host::SampleLayout &layout = stream.layout();
    unsigned long limit_seconds = length_limit(o, stream.block());
    uint64_t frame_limit = limit_seconds ? uint64_t{limit_seconds} * layout.rate : UINT64_MAX;
    zb::host::Progress progress(!o.quiet && isatty(STDERR_FILENO), stream.block().play_time_ms);
    auto position_ms = [&] { return start_ms + frames * 1000 / layout.rate; };
    frames = 0;
    size_t got = frames_in_hand;
    WriteOutcome end = WriteOutcome::Finished;
    while (got) {
        if (frames + got > frame_limit)
            got = static_cast<size_t>(frame_limit - frames);
        frames += got;
        if (!wav.write(stream.samples(), got * layout.channels)) {
            end = wav.stopped() ? WriteOutcome::Stopped
                  : wav.full()  ? WriteOutcome::WavFull
                                : WriteOutcome::OutputFailed;
            break;
        }
        progress.update(position_ms());
        if (*zb::host::stop_flag()) {
            end = WriteOutcome::Stopped;
            break;
        }
        if (frames >= frame_limit) {
            end = WriteOutcome::Limit;
            break;
        }
        got = stream.decode();
    }
    // A stop signal may have cut the last decode short (a read it
    // interrupted): the stop is the reason, not the stream.
    if (end == WriteOutcome::Finished && *zb::host::stop_flag())
        end = WriteOutcome::Stopped;
    if (end == WriteOutcome::Finished && stream.failed())
        end = WriteOutcome::DecodeError;
    progress.update(position_ms(), true);
    return end;
}

// One line when the stream of `input` ended short of the play time its
// plug-in reported (by how much, plugin_rules says), to the ms: a shortfall
// may be less than a second.
void warn_when_short(const Stream &stream, const std::string &input, uint64_t start_ms, uint64_t end_ms)
{
    uint64_t play_time_ms = stream.block().play_time_ms;
    uint64_t call_ms = (uint64_t{stream.largest_decode()} * 1000 + stream.layout().rate - 1) / stream.layout().rate;
    if (zb::host::ended_short(zb::host::plugin_rules(*stream.plugin().descriptor).play_time,
                              stream.block().play_time_ms, start_ms, end_ms, call_ms))
        warn(stderr, input, "ended at %s of %s: the file may be cut or damaged\n", time_text(end_ms).c_str(),
             time_text(play_time_ms).c_str());
}

// The stages, in the order they run.

// The output's name as messages show it.
std::string shown_output(const Options &o) { return o.output == "-" ? "standard output" : shown_on_one_line(o.output); }

// WAV data only fills a terminal.
int refuse_terminal(const Options &o)
{
    say(stderr,
        "zbplay: %s is a terminal; WAV data is not written there: redirect it to a file (-o - > out.wav) or pipe "
        "it to a player (-o - | aplay)\n",
        shown_output(o).c_str());
    return kNotWritten.code;
}

// The first of the paths' checks, before anything is opened: a standard
// output that is a terminal. An output named is looked at once it is open.
RunEnd refuse_standard_terminal(const Options &o)
{
    if (o.output == "-" && isatty(STDOUT_FILENO))
        return refuse_terminal(o);
    return kRunGoesOn;
}

// The folder a name without one is made in, as messages show it.
std::string current_folder()
{
    char path[PATH_MAX];
    return getcwd(path, sizeof path) ? shown_on_one_line(path) : "(the current folder)";
}

// The options with the output named: -o's, or else FILE's name made by the
// extensions the plug-ins name.
Options with_output(const Options &options, const zb::host::PluginSet &plugins)
{
    Options o = options;
    if (!o.output.empty())
        return o;
    std::vector<std::string_view> extensions;
    for (const zb::host::Plugin &plugin : plugins.plugins())
        if (plugin.descriptor)
            extensions.push_back(plugin.descriptor->extensions);
    o.output = zb::host::default_output(o.input, extensions);
    o.output_chosen = true;
    return o;
}

// The plug-ins stage: every plug-in of the folder (or the one -p names),
// started at the player version.
RunEnd load_plugins(const Options &o, zb::host::PluginSet &plugins)
{
    zb::host::show_debug_lines(o.debug);
    std::string error;
    if (plugins.load(o.plugin_folder, static_cast<uint32_t>(o.host_version), error, o.only))
        return kRunGoesOn;
    say(stderr, "zbplay: %s\n", error.c_str());
    return kNoPluginFolder.code;
}

// A name zbplay chose is taken: what is there stays.
int refuse_existing(const Options &o)
{
    say(stderr,
        "zbplay: %s exists; zbplay writes over no file it named itself: -o names another output, or names this "
        "one to replace it\n",
        shown_on_one_line(o.output).c_str());
    return kNotWritten.code;
}

// The other paths' checks: an input zbplay can read (its first bytes in
// `header`), and an output that is neither the input nor a file kept.
RunEnd check_paths(const Options &o, std::vector<uint8_t> &header)
{
    std::string unreadable = zb::host::unreadable_because(o.input);
    if (unreadable.empty() && !zb::host::read_header(o.input, header))
        unreadable = strerror(errno);
    if (!unreadable.empty()) {
        say(stderr, "zbplay: %s: %s\n", shown_on_one_line(o.input).c_str(), unreadable.c_str());
        return kFileMissing.code;
    }
    if (zb::host::is_same_file(o.input, o.output)) {
        say(stderr, "zbplay: %s is the input file; choose another name with -o\n", shown_output(o).c_str());
        return kNotWritten.code;
    }
    if (o.output_chosen && zb::host::is_taken(o.output))
        return refuse_existing(o);
    return kRunGoesOn;
}

// A file of no bytes holds no sound, whatever its name says: no plug-in is
// asked about it.
RunEnd refuse_empty_file(const Options &o, const std::vector<uint8_t> &header)
{
    if (!header.empty())
        return kRunGoesOn;
    say(stderr, "zbplay: %s is empty (0 bytes): no plug-in plays it\n", shown_on_one_line(o.input).c_str());
    return kNoPlugin.code;
}

// A failed open's reason, without the plug-in's lines where the debug
// output has shown them already: each line once.
std::string without_shown_lines(const zb::host::OpenFailure &failure, const Options &o)
{
    std::string reason = failure.reason;
    if (o.debug && !failure.said.empty() && reason.ends_with(": " + failure.said))
        reason.resize(reason.size() - failure.said.size() - 2);
    return reason;
}

// The open: the first plug-in that takes the file and opens it.
RunEnd open_stream(const zb::host::PluginSet &plugins, const Options &o, const std::vector<uint8_t> &header,
                   std::unique_ptr<Stream> &stream)
{
    if (!o.only.empty() && !plugins.find(o.only)) {
        say(stderr, "zbplay: no plug-in named %s\n", shown_on_one_line(o.only).c_str());
        return kNoPlugin.code;
    }
    std::vector<zb::host::PluginSet::Candidate> candidates = plugins.players_for(o.input, header, o.only);
    if (candidates.empty()) {
        say_why_no_player(plugins, o, header);
        return kNoPlugin.code;
    }
    std::vector<zb::host::OpenFailure> failures;
    stream = zb::host::open_first_player(candidates, o.input, failures);
    // A failed open that left an engine module running is named even when
    // another plug-in opened the file.
    bool left_running = std::any_of(failures.begin(), failures.end(),
                                    [](const zb::host::OpenFailure &failure) { return failure.left_running; });
    if (o.debug || !stream || left_running)
        for (const zb::host::OpenFailure &failure : failures)
            say(stderr, "zbplay: %s\n", without_shown_lines(failure, o).c_str());
    return stream ? kRunGoesOn : RunEnd(kOpenFailed.code);
}

// The position: the sub-song, the seek and the first decode, which tells a
// stream that plays from one without sound there. `start_ms` is where the
// decode starts, `first_frames` what it gave.
RunEnd position(Stream &stream, const Options &o, uint64_t &start_ms, size_t &first_frames)
{
    if (!choose_subsong(stream, o))
        return kUsage.code;
    if (RunEnd end = seek_to_start(stream, o, start_ms))
        return end;
    first_frames = stream.decode();
    if (first_frames || stream.failed())
        return kRunGoesOn;
    if (start_ms)
        return refuse_past_end(o, stream.block().play_time_ms);
    say(stderr, "zbplay: no sound in %s\n", shown_on_one_line(o.input).c_str());
    return kNoSound.code;
}

// Closes the stream. What the plug-in said at its close (an engine module
// that does not stop and is left running) is a warning, unless the debug
// output shows it anyway.
void close_stream(Stream &stream, const Options &o)
{
    stream.close();
    if (!o.debug && !stream.said().empty())
        warn(stderr, o.input, "%s\n", stream.said().c_str());
}

// A stop signal that came before the output is made ends the run there,
// with nothing made. From here on, one ends the decode and leaves the WAV of
// what was written.
RunEnd stop_before_output(const Options &o)
{
    zb::host::handle_stop_signals();
    int stop_signal = *zb::host::stop_flag();
    if (!stop_signal)
        return kRunGoesOn;
    say(stderr, "zbplay: %s: stopped by %s before writing %s\n", shown_on_one_line(o.input).c_str(),
        strsignal(stop_signal), shown_output(o).c_str());
    return kStopped.code + stop_signal;
}

// The output, opened (by `path`, the name to open it by) before anything is
// written to it: a name zbplay chose is made only where nothing is (of two
// runs that choose it, one makes it); a terminal by any name is refused, and
// so are a file that holds something else than a WAV and one that another
// zbplay writes, judged by what was opened. An output that is standard
// error's file takes zbplay's text off it.
RunEnd open_output(const Stream &stream, const Options &o, const std::string &path, zb::host::WavWriter &wav)
{
    const zb::host::SampleLayout &layout = stream.layout();
    using Existing = zb::host::WavWriter::Existing;
    if (wav.open(path, layout.rate, layout.channels, layout.order.mask,
                 o.output_chosen ? Existing::Keep : Existing::Replace))
        return !wav.on_standard_error() || zb::host::mute_standard_error() ? kRunGoesOn : RunEnd(kNotWritten.code);
    if (wav.found_terminal())
        return refuse_terminal(o);
    if (o.output_chosen && wav.found_existing())
        return refuse_existing(o);
    if (wav.found_other_file()) {
        say(stderr, "zbplay: %s exists and is not a WAV file; remove it or choose another name\n",
            shown_on_one_line(o.output).c_str());
        return kNotWritten.code;
    }
    if (wav.found_writer()) {
        say(stderr, "zbplay: %s is being written by another zbplay; wait for it or choose another name\n",
            shown_on_one_line(o.output).c_str());
        return kNotWritten.code;
    }
    if (o.output_chosen)
        say(stderr, "zbplay: cannot write %s in the current folder, %s: %s; -o writes elsewhere\n",
            shown_on_one_line(o.output).c_str(), current_folder().c_str(), wav.error().c_str());
    else
        say(stderr, "zbplay: cannot write %s: %s\n", shown_on_one_line(o.output).c_str(), wav.error().c_str());
    return kNotWritten.code;
}

// The report: the wrote line on `info`, then how the run ended and its
// exit code. `decode_said`: what the plug-in said at its last decode (why
// it failed).
int report(WriteOutcome end, const Stream &stream, const zb::host::WavWriter &wav, const Options &o, FILE *info,
           uint64_t start_ms, uint64_t frames, const std::string &decode_said)
{
    uint32_t rate = stream.layout().rate;
    uint64_t end_ms = start_ms + frames * 1000 / rate;
    if (end == WriteOutcome::OutputFailed) {
        // A reader that closed the WAV's pipe (`zbplay -o - | head -c N`)
        // ended the run: an ordinary end, however much it read; whether it
        // got what it wanted is its own exit status to tell.
        if (wav.reader_gone())
            return kDone.code;
        say(stderr, "zbplay: cannot write %s: %s\n", shown_on_one_line(o.output).c_str(), wav.error().c_str());
        return kNotWritten.code;
    }
    if (!o.quiet)
        show(info, "wrote:     %s (%s, %llu frames)\n", shown_on_one_line(o.output).c_str(),
             time_text(frames * 1000 / rate).c_str(), static_cast<unsigned long long>(frames));
    int stop_signal = *zb::host::stop_flag();
    if (end == WriteOutcome::Stopped) {
        say(stderr, "zbplay: %s: stopped by %s at %s\n", shown_on_one_line(o.input).c_str(), strsignal(stop_signal),
            clock_text(end_ms).c_str());
        return kStopped.code + stop_signal;
    }
    if (end == WriteOutcome::DecodeError) {
        // What the plug-in said is shown already with the debug output.
        bool tell = !o.debug && !decode_said.empty();
        say(stderr, "zbplay: %s: decode error at %s%s%s\n", shown_on_one_line(o.input).c_str(),
            clock_text(end_ms).c_str(), tell ? ": " : "", tell ? decode_said.c_str() : "");
        return kDecodeError.code;
    }
    if (end == WriteOutcome::WavFull)
        warn(stderr, o.input, "stopped at %s: the WAV holds 4 GiB, the most a WAVE file holds\n",
             clock_text(end_ms).c_str());
    if (end == WriteOutcome::Limit && !o.max_seconds)
        say(stderr, "zbplay: %s reports no length and did not end: stopped at %s; -m sets another limit\n",
            shown_on_one_line(o.input).c_str(), clock_text(end_ms).c_str());
    if (end == WriteOutcome::Finished)
        warn_when_short(stream, o.input, start_ms, end_ms);
    return kDone.code;
}

// The write: the WAV, from the decode in hand to the end of the stream, a
// limit, a failure or a stop signal; then the report, on `info`.
int write(Stream &stream, zb::host::WavWriter &wav, const Options &o, FILE *info, uint64_t start_ms,
          size_t first_frames)
{
    wav.stop_on(zb::host::stop_flag());
    uint64_t frames = 0;
    WriteOutcome end = decode_to_wav(stream, first_frames, wav, o, start_ms, frames);
    std::string decode_said = stream.said();
    close_stream(stream, o);
    if (!wav.finish())
        end = WriteOutcome::OutputFailed;
    frames = std::min(frames, wav.frames_stored());  // a pipe given up on got less
    return report(end, stream, wav, o, info, start_ms, frames, decode_said);
}

// -l: the plug-ins of the folder, one a line.
int list(const Options &o)
{
    zb::host::PluginSet plugins;
    if (RunEnd end = load_plugins(o, plugins))
        return *end;
    list_plugins(plugins, o.host_version);
    return kDone.code;
}

// Decodes `options.input` into the output, stage by stage.
int play(const Options &options)
{
    if (RunEnd end = refuse_standard_terminal(options))
        return *end;
    // The output's name to open it by, once zbplay's text is off its file.
    std::string output_path = zb::host::keep_text_out_of(options.output);
    if (output_path.empty() && !options.output.empty())
        return kNotWritten.code;
    zb::host::PluginSet plugins;
    if (RunEnd end = load_plugins(options, plugins))
        return *end;
    const Options o = with_output(options, plugins);
    std::vector<uint8_t> header;
    if (RunEnd end = check_paths(o, header))
        return *end;
    if (RunEnd end = refuse_empty_file(o, header))
        return *end;
    std::unique_ptr<Stream> stream;
    if (RunEnd end = open_stream(plugins, o, header, stream))
        return *end;
    uint64_t start_ms = 0;
    size_t first_frames = 0;
    zb::host::WavWriter wav;
    RunEnd end = position(*stream, o, start_ms, first_frames);
    if (!end)
        end = stop_before_output(o);
    if (!end)
        end = open_output(*stream, o, output_path.empty() ? o.output : output_path, wav);
    if (end) {
        close_stream(*stream, o);
        return *end;
    }
    // With the WAV on standard output, by whatever name, everything else
    // goes to standard error.
    FILE *info = wav.on_standard_output() ? stderr : stdout;
    if (!o.quiet)
        print_block(info, stream->plugin(), stream->block(), stream->layout());
    return write(*stream, wav, o, info, start_ms, first_frames);
}

// Whether the C++ runtime could set its reserve for exceptions aside before
// main (about 73 KiB): without it a failed allocation aborts instead of
// throwing. Had it failed, less than that was free then and still less is
// now, so a run that starts without this much to spare ends here.
bool enough_memory_to_start()
{
    constexpr size_t kStartBytes = 128 << 10;
    return zb::headroom::available(kStartBytes);
}

// What zbplay says when its own memory runs out (the texts it prints
// allocate nothing).
int out_of_memory()
{
    fputs("zbplay: not enough memory\n", stderr);
    return kOpenFailed.code;
}

// PROGDIR, and the default plug-in folder in it found as the platform finds
// every folder of its own, case ignored: an installed tree whose "Plugins"
// became "plugins" still plays. A folder that --plugins names is a Linux
// path and is taken as spelled; one that names the default folder loses
// nothing, as a folder that exists as spelled is found first.
void find_player_folders(Options &o)
{
    zb::platform::set_progdir(o.progdir);
    if (o.plugin_folder == o.progdir + "/Plugins")
        zb::platform::find_path("PROGDIR:Plugins", o.plugin_folder);
}

// The run, from the options to the exit code.
int run(int argc, char **argv)
{
    zb::host::ParsedOptions parsed = zb::host::parse_options(argc, argv, environment());
    find_player_folders(parsed.options);
    using Next = zb::host::ParsedOptions::Next;
    switch (parsed.next) {
    case Next::Help:
        fputs(zb::host::help_text().c_str(), stdout);
        return kDone.code;
    case Next::Refuse:
        fputs(zb::host::shown_line_by_line(parsed.error).c_str(), stderr);
        return kUsage.code;
    case Next::Version:
        fputs(zb::host::shown_line_by_line(zb::host::version_text(parsed.options)).c_str(), stdout);
        return kDone.code;
    case Next::List:
        return list(parsed.options);
    case Next::Play:
        break;
    }
    int code = play(parsed.options);
    // An engine module left running may call the platform until the process
    // ends: with the WAV written and closed, the exit destroys nothing under
    // it.
    if (zb::platform::running_processes()) {
        fflush(nullptr);
        _exit(code);
    }
    return code;
}

}  // namespace

int main(int argc, char **argv)
{
    // Each line of information goes out whole before any warning or error,
    // which standard error writes at once, also when both are redirected.
    setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    zb::host::ignore_write_signals();
    if (!enough_memory_to_start())
        return out_of_memory();
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
        return out_of_memory();
    }
}
