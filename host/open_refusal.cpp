#include "host/open_refusal.h"

#include "host/shown_text.h"

namespace zb::host {

std::string open_refusal(const Plugin &plugin, const std::string &path, const std::string &said)
{
    std::string line = shown_line(plugin.file_name) + " could not open " + shown_line(path) +
                       ": it recognised the file and refused to open it";
    if (!said.empty())
        return line + ": " + said;
    return line + "; likeliest causes: a file of another format under a name it takes, a variant it does not play, " +
           "or a damaged file";
}

}  // namespace zb::host
