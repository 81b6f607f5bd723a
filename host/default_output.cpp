/*
 * Cuts the folders off the input path, then tests what follows the last dot against each
 * comma-separated list until one matches.
 */
#include "host/default_output.h"

#include <strings.h>

#include <algorithm>

namespace zb::host {
namespace {

// Whether `extension` (with its dot) is one of `list`'s, case ignored.
bool is_listed(std::string_view extension, std::string_view list)
{
    // For ".ra,.rm" `at` goes 0, 4, 8 and the loop ends past size 7.
    for (size_t at = 0; at <= list.size();) {
        size_t end = std::min(list.find(',', at), list.size());
        std::string_view listed = list.substr(at, end - at);
        // Equal lengths first: the views end in no NUL, and ".ra" must not match ".ram".
        if (listed.size() == extension.size() && strncasecmp(listed.data(), extension.data(), listed.size()) == 0)
            return true;
        at = end + 1;
    }
    return false;
}

}  // namespace

std::string default_output(const std::string &input, const std::vector<std::string_view> &extension_lists)
{
    size_t slash = input.find_last_of('/');
    std::string name = slash == std::string::npos ? input : input.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    // A leading dot starts no extension: ".flac" becomes ".flac.wav".
    if (dot != std::string::npos && dot > 0)
        for (std::string_view list : extension_lists)
            if (is_listed(std::string_view(name).substr(dot), list)) {
                name.resize(dot);
                break;
            }
    return name + ".wav";
}

}  // namespace zb::host
