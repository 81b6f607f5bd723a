#include "host/open_refusal.h"

#include <cstring>

#include "host/path_checks.h"
#include "host/plugin_rules.h"
#include "host/shown_text.h"
#include "platform/platform.h"

namespace zb::host {
namespace {

struct Causes {
    const char *descriptor_name;
    const char *causes;
};

// What each plug-in refuses although its test takes it, as the README's
// table of plug-ins says, by the descriptor's name (case counted).
const Causes kCauses[] = {
    {"RIFF-WAVE",
     "a coding it does not play (it plays PCM, IEEE float, A-law, µ-law, IMA and Microsoft ADPCM, GSM 6.10, G.721 and "
     "G.723; not MP3 in a WAV), more than two channels, or a damaged file"},
    {"AU", "an encoding it does not play (it plays PCM, A-law, µ-law and float; not the G.72x codings), more than two "
           "channels, or a damaged file"},
    {"WMA", "a codec it does not play (it plays WMA 1 and 2; not WMA Pro, Lossless or Voice), or a damaged file"},
    {"AAC", "a track that is not AAC (ALAC and the other codings in MP4 are refused), or a damaged file"},
    {"TTA", "a rate other than the nine it plays (16000 to 96000 Hz), or a damaged file"},
    {"RA", "a codec other than 14.4, 28.8 and AC-3, a file of another format under its names, or a damaged file"},
    {"VTX", "the older form without the year field, or a damaged file"},
    {"FLAC", "metadata that libFLAC cannot read, an ID3v2 tag with a footer in front, or a damaged file"},
    {"MIDI", "no track that holds a whole event, or a damaged file"},
};

const char *likeliest_causes(const char *descriptor_name)
{
    for (const Causes &row : kCauses)
        if (strcmp(row.descriptor_name, descriptor_name) == 0)
            return row.causes;
    return "a file of another format under a name it takes, a variant it does not play, or a damaged file";
}

}  // namespace

std::string open_refusal(const Plugin &plugin, const std::string &path, const std::string &said)
{
    // The engine module that a plug-in needs and the system does not hold:
    // the missing file would read like a broken installation.
    const char *module = plugin_rules(plugin.descriptor->name).outside_module;
    std::string on_disk;
    if (module && !platform::find_path(module, on_disk)) {
        size_t slash = on_disk.find_last_of('/');
        return shown_line(plugin.file_name) + " recognises " + shown_line(path) +
               " but plays nothing without its engine module " + shown_line(on_disk.substr(slash + 1)) +
               ", which is not part of the system (none in " + shown_line(on_disk.substr(0, slash)) + ")";
    }
    std::string line = shown_line(plugin.file_name) + " could not open " + shown_line(path);
    // A file that went or changed while it was opened: the file system's
    // reason, not one of a file it read, with what the plug-in said of it.
    if (std::string reason = unreadable_because(path); !reason.empty())
        return line + ": " + reason + (said.empty() ? "" : ": " + said);
    line += ": it recognised the file and refused to open it";
    if (!said.empty())
        return line + ": " + said;
    return line + "; likeliest causes: " + likeliest_causes(plugin.descriptor->name);
}

}  // namespace zb::host
