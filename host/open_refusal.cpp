#include "host/open_refusal.h"

#include "host/path_checks.h"
#include "text/shown_text.h"

namespace zb::host {

std::string open_refusal(const Plugin &plugin, const std::string &path, const std::string &said, bool short_of_memory)
{
    std::string line = text::shown_on_one_line(plugin.file_name) + " could not open " + text::shown_on_one_line(path);
    // A file that went or changed while it was opened: the file system's
    // reason, not one of a file it read, with what the plug-in said of it.
    if (std::string reason = unreadable_because(path); !reason.empty())
        return line + ": " + reason + (said.empty() ? "" : ": " + said);
    if (short_of_memory && said.empty())
        return line + ": not enough memory";
    line += ": it recognised the file and refused to open it";
    if (!said.empty())
        return line + ": " + said;
    return line + "; likeliest causes: a file of another format under a name it takes, a variant it does not play, " +
           "or a damaged file";
}

}  // namespace zb::host
