// The player stand-in's plug-in folder: every plug-in library of one folder,
// opened, announced and asked about files in file-name order.
#ifndef HOST_PLUGIN_SET_H
#define HOST_PLUGIN_SET_H

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/zbplug.h"
#include "platform/platform.h"

namespace zb::host {

constexpr uint32_t kDefaultHostVersion = 8200;
constexpr size_t kHeaderBytes = 4096;
// The most that the header of a file behind an ID3v2 tag takes.
constexpr size_t kMaxTaggedHeaderBytes = 16u << 20;
// What the file name of every plug-in library ends with, case ignored.
constexpr std::string_view kPluginSuffix = ".zbplug";

struct Plugin {
    std::string file_name;  // as in the folder, with its kPluginSuffix
    Library *library = nullptr;
    ZBPlugIFace *iface = nullptr;
    audio_player *descriptor = nullptr;  // NULL: refused to start
    std::string refusal;                 // what it said when it refused

    // The file name without its suffix, as messages name the plug-in.
    std::string short_name() const { return file_name.substr(0, file_name.size() - kPluginSuffix.size()); }
    // It refused to start and said nothing: a plug-in's one silent refusal
    // is of the player's version.
    bool refuses_version() const { return !descriptor && refusal.empty(); }
};

class PluginSet {
public:
    PluginSet() = default;
    PluginSet(const PluginSet &) = delete;
    PluginSet &operator=(const PluginSet &) = delete;
    // Exits, drops, closes and expunges every plug-in.
    ~PluginSet();

    // Opens every file of `folder` whose name ends with kPluginSuffix, or
    // with `only` the one whose file name it is (with or without the
    // suffix, case ignored) when there is one. False (with `error`) when the
    // folder cannot be read or holds no plug-in, or none that opens as a
    // library (with `only`: when the one named does not); a file that does
    // not open as a library is left out and named in `skipped()`, with the
    // loader's reason.
    bool load(const std::string &folder, uint32_t host_version, std::string &error, const std::string &only = "");

    struct Skipped {
        std::string file_name;
        std::string reason;  // what the loader said, "" when nothing
    };
    const std::vector<Plugin> &plugins() const { return plugins_; }
    const std::vector<Skipped> &skipped() const { return skipped_; }

    // Every announced plug-in (or only those `named(only)`) whose test
    // accepts the file at the Linux path `path`, in file-name order, each
    // with its test answer (1 or 2). The tests get it as a platform name.
    struct Candidate {
        const Plugin *plugin;
        uint32_t answer;
    };
    std::vector<Candidate> players_for(const std::string &path, const std::vector<uint8_t> &header,
                                       const std::string &only = "") const;
    // The plug-in whose file name `name` is (with or without its suffix),
    // or else every plug-in whose descriptor name it is (several plug-ins
    // may share one); case ignored.
    std::vector<const Plugin *> named(const std::string &name) const;
    // The first of `named(name)`, or NULL.
    const Plugin *find(const std::string &name) const;

private:
    // Opens the plug-in file `name` of `folder` and announces the player to
    // it: a plug-in (started or not), or a file skipped with the loader's
    // reason.
    void load_file(const std::string &folder, const std::string &name, uint32_t host_version);

    std::vector<Plugin> plugins_;
    std::vector<Skipped> skipped_;
};

// Runs `call` and returns what the plug-ins wrote to the debug output
// meanwhile, its lines as they came, without the last line end: what the
// calling task wrote and the engine modules that it started, not what other
// tasks wrote at the same time. `source` is the plug-in file called, if one.
std::string debug_lines_of(const std::function<void()> &call, const std::string &source = "");
// Moves what `capture` collected into `lines`, without the last line end.
void take_debug_lines(platform::DebugCapture &capture, std::string &lines);
// Whether the plug-ins' debug output is shown on standard error (--debug),
// each line as shown_line_by_line shows it, after the plug-in file that wrote it
// where that is known.
void show_debug_lines(bool show);

// The first bytes of a file, as the player offers them to the tests: the
// first kHeaderBytes, or for a file that starts with an ID3v2 tag the tag and
// the kHeaderBytes after it (at most kMaxTaggedHeaderBytes in all). False
// when the file cannot be read.
bool read_header(const std::string &path, std::vector<uint8_t> &header);

// The length of the ID3v2 tag that `header` (read_header's) starts with
// when read_header stopped at kMaxTaggedHeaderBytes before the kHeaderBytes
// behind the tag, else 0.
uint64_t tag_past_header_bound(const std::vector<uint8_t> &header);

}  // namespace zb::host

#endif
