// What zbplay says when a plug-in took a file by its test and then did not
// open it: that the plug-in recognised the file and refused it, and why, as
// far as it can be known.
#ifndef HOST_OPEN_REFUSAL_H
#define HOST_OPEN_REFUSAL_H

#include <string>

#include "host/plugin_set.h"

namespace zb::host {

// The line for `plugin`'s refusal of `path`. `said` is what the plug-in
// wrote on its debug output meanwhile. A file that cannot be read (no such
// file, permission, not a regular file) is refused for that reason, with
// `said`. Else each plug-in names its own cause (what it does not play, its
// engine module missing) where it knows one; when it said nothing, the line
// says not enough memory where the open was `short_of_memory` (the platform
// refused it memory meanwhile), else gives the likeliest causes of any
// refusal.
std::string open_refusal(const Plugin &plugin, const std::string &path, const std::string &said, bool short_of_memory);

}  // namespace zb::host

#endif
