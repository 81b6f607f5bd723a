/*
 * Loads the plug-ins of a folder and finds which of them take a file. PluginSet::load passes the
 * folder's plug-in files in name order to load_file, which puts each into plugins_ or skipped_;
 * the pointers that named, find and players_for hand out lead into plugins_ and last only while it
 * stays unchanged. read_header gets the start of a file for players_for to show the plug-ins.
 * Loading, announcing and ending run inside a DebugCapture, which ties debug text to the plug-in's
 * file name.
 */
#include "host/plugin_set.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "host/messages.h"
#include "id3v2/tag_length.h"
#include "platform/platform.h"
#include "text/shown_text.h"

namespace zb::host {
namespace {

// Each line after the file of the plug-in that wrote it, when known (once:
// a bridge's own lines name their plug-in already).
void show_debug_line(const char *source, const char *text)
{
    if (!source) {
        fputs(shown_line_by_line(text).c_str(), stderr);
        return;
    }
    std::string label = std::string(source) + ": ";
    std::string labelled;
    for (std::string_view rest = text; !rest.empty();) {
        // Takes the line with its break: "ab\ncd" gives 3 characters, then 2. Without a break find
        // returns npos, and size() - 1 makes `end` the whole rest; the loop condition keeps size()
        // above 0.
        size_t end = std::min(rest.find('\n'), rest.size() - 1) + 1;
        if (!rest.starts_with(label))
            labelled += label;
        labelled.append(rest.substr(0, end));
        rest.remove_prefix(end);
    }
    fputs(shown_line_by_line(labelled).c_str(), stderr);
}

bool has_plugin_suffix(const std::string &file_name)
{
    return file_name.size() > kPluginSuffix.size() &&
           strcasecmp(file_name.c_str() + file_name.size() - kPluginSuffix.size(), kPluginSuffix.data()) == 0;
}

// Matches with or without the suffix, in upper or lower case. The file names come from
// plugin_files and are longer than the suffix, so the subtraction cannot wrap.
bool is_file_of(const std::string &file_name, const std::string &name)
{
    return strcasecmp(file_name.c_str(), name.c_str()) == 0 ||
           strcasecmp(file_name.substr(0, file_name.size() - kPluginSuffix.size()).c_str(), name.c_str()) == 0;
}

// The plug-in files of `folder`, in file-name order; none (and `error`
// says why) when it cannot be read or holds none.
std::vector<std::string> plugin_files(const std::string &folder, std::string &error)
{
    DIR *dir = opendir(folder.c_str());
    if (!dir) {
        error = "cannot read plug-in folder " + text::shown_on_one_line(folder) + ": " + strerror(errno);
        return {};
    }
    std::vector<std::string> names;
    while (dirent *entry = readdir(dir)) {
        if (std::string name = entry->d_name; has_plugin_suffix(name))
            names.push_back(name);
    }
    closedir(dir);
    if (names.empty())
        error = "no plug-ins in " + text::shown_on_one_line(folder);
    // readdir gives no set order; sorting fixes the load order, and with it which plug-in is asked
    // first and which one find returns.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

std::string debug_lines_of(const std::function<void()> &call, const std::string &source)
{
    platform::DebugCapture capture(source);
    capture.collect(call);
    std::string lines;
    take_debug_lines(capture, lines);
    return lines;
}

void take_debug_lines(platform::DebugCapture &capture, std::string &lines)
{
    capture.take(lines);
    // A text of nothing but breaks and blanks becomes empty, the same as no text.
    while (!lines.empty() && (lines.back() == '\n' || lines.back() == ' '))
        lines.pop_back();
}

void show_debug_lines(bool show) { platform::show_debug_output(show ? show_debug_line : nullptr); }

PluginSet::~PluginSet()
{
    ExecIFace *exec = platform::exec();
    for (Plugin &plugin : plugins_) {
        platform::DebugCapture capture(plugin.file_name);
        capture.collect([&] {
            // The order matters: ExitPlayer is called through the interface and runs the library's
            // code, so the interface is dropped and the library closed after it. A plug-in that
            // refused has no descriptor to end.
            if (plugin.descriptor)
                plugin.iface->ExitPlayer(plugin.iface, plugin.descriptor);
            exec->DropInterface(reinterpret_cast<Interface *>(plugin.iface));
            exec->CloseLibrary(plugin.library);
            // Families that keep a library after its last close go when asked.
            exec->RemLibrary(plugin.library);
        });
    }
}

// Ends in one of three ways: a file without a "main" interface goes to skipped_, its library
// closed if it opened; a plug-in that announces no descriptor stays in plugins_ with what it said
// as its refusal; another is kept ready to play.
void PluginSet::load_file(const std::string &folder, const std::string &name, uint32_t host_version)
{
    ExecIFace *exec = platform::exec();
    std::string path = platform::platform_name(folder + "/" + name);
    Library *library = nullptr;
    Interface *iface = nullptr;
    std::string said = debug_lines_of(
        [&] {
            library = exec->OpenLibrary(path.c_str(), 0);
            iface = library ? exec->GetInterface(library, "main", 1, nullptr) : nullptr;
        },
        name);
    if (!iface) {
        if (library)
            exec->CloseLibrary(library);
        skipped_.push_back({name, said});
        return;
    }
    Plugin plugin;
    plugin.file_name = name;
    plugin.library = library;
    plugin.iface = reinterpret_cast<ZBPlugIFace *>(iface);
    plugin.refusal =
        debug_lines_of([&] { plugin.descriptor = plugin.iface->AnnouncePlayer(plugin.iface, host_version); }, name);
    if (plugin.descriptor)
        plugin.refusal.clear();
    plugins_.push_back(plugin);
}

bool PluginSet::load(const std::string &folder, uint32_t host_version, std::string &error, const std::string &only)
{
    std::vector<std::string> names = plugin_files(folder, error);
    if (names.empty())
        return false;
    // `only` may be a descriptor's name, which is not known before loading; so the list is
    // narrowed only when a file name matches, and otherwise the whole folder is loaded.
    auto named =
        std::find_if(names.begin(), names.end(), [&](const std::string &name) { return is_file_of(name, only); });
    bool narrowed = !only.empty() && named != names.end();
    if (narrowed)
        names = {*named};
    for (const std::string &name : names)
        load_file(folder, name, host_version);
    // The one file chosen did not load, so skipped_ holds it and front() is valid.
    if (plugins_.empty() && narrowed) {
        error =
            text::shown_on_one_line(folder + "/" + skipped_.front().file_name) + " does not open as a plug-in library";
        return false;
    }
    if (plugins_.empty()) {
        error = "no plug-ins in " + text::shown_on_one_line(folder) + " (not plug-in libraries: ";
        for (const Skipped &skipped : skipped_)
            error += (&skipped == &skipped_.front() ? "" : ", ") + text::shown_on_one_line(skipped.file_name);
        error += ")";
        return false;
    }
    return true;
}

std::vector<const Plugin *> PluginSet::named(const std::string &name) const
{
    std::vector<const Plugin *> by_file, by_name;
    for (const Plugin &plugin : plugins_) {
        if (is_file_of(plugin.file_name, name))
            by_file.push_back(&plugin);
        else if (plugin.descriptor && strcasecmp(plugin.descriptor->name, name.c_str()) == 0)
            by_name.push_back(&plugin);
    }
    // A file match wins over descriptor names, so by_name counts only when no file fits.
    return by_file.empty() ? by_name : by_file;
}

const Plugin *PluginSet::find(const std::string &name) const
{
    std::vector<const Plugin *> plugins = named(name);
    return plugins.empty() ? nullptr : plugins.front();
}

std::vector<PluginSet::Candidate> PluginSet::players_for(const std::string &path, const std::vector<uint8_t> &header,
                                                         const std::string &only) const
{
    std::vector<Candidate> candidates;
    std::vector<const Plugin *> chosen = only.empty() ? std::vector<const Plugin *>{} : named(only);
    if (!only.empty() && chosen.empty())
        return candidates;
    auto length = static_cast<uint32_t>(header.size());
    std::string name = platform::platform_name(path);
    for (const Plugin &plugin : plugins_) {
        bool left_out = !only.empty() && std::find(chosen.begin(), chosen.end(), &plugin) == chosen.end();
        if (!plugin.descriptor || left_out)
            continue;
        uint32_t answer = plugin.iface->TestPlayer(plugin.iface, name.c_str(), header.data(), length, length);
        // Other answers leave the plug-in out. The candidates keep the load order.
        if (answer == OPEN_MODE_PATH || answer == OPEN_MODE_IMAGE)
            candidates.push_back({&plugin, answer});
    }
    return candidates;
}

bool read_header(const std::string &path, std::vector<uint8_t> &header)
{
    FILE *file = fopen(path.c_str(), "rb");
    if (!file)
        return false;
    header.resize(kHeaderBytes);
    size_t got = fread(header.data(), 1, header.size(), file);
    // The tag in front hides the format's own header: read on past it.
    uint64_t tag = id3v2::tag_length(header.data(), got);
    // A first read cut short met the end of the file or an error, so there is nothing more to
    // fetch. With a tag of 1000 bytes the goal is 1000 + kHeaderBytes, up to the bound, and
    // reading goes on from where the first read stopped.
    if (tag && got == kHeaderBytes) {
        header.resize(static_cast<size_t>(std::min<uint64_t>(tag + kHeaderBytes, kMaxTaggedHeaderBytes)));
        got += fread(header.data() + got, 1, header.size() - got, file);
    }
    bool ok = !ferror(file);
    fclose(file);
    header.resize(got);
    return ok;
}

// Gives the tag's length only when the bound cut the header: it is filled to the bound, and the
// tag plus kHeaderBytes goes beyond it. Otherwise the result is 0.
uint64_t tag_past_header_bound(const std::vector<uint8_t> &header)
{
    uint64_t tag = id3v2::tag_length(header.data(), header.size());
    bool cut = header.size() == kMaxTaggedHeaderBytes && tag + kHeaderBytes > kMaxTaggedHeaderBytes;
    return cut ? tag : 0;
}

}  // namespace zb::host
