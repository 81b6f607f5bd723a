// The name of the WAV that zbplay writes when -o names none.
#ifndef HOST_DEFAULT_OUTPUT_H
#define HOST_DEFAULT_OUTPUT_H

#include <string>
#include <string_view>
#include <vector>

namespace zb::host {

// FILE's own name (its folders left out: the WAV goes to the current
// folder) with ".wav" in place of an extension that names a format, one of
// `extension_lists` (each as a descriptor lists them: ".ra,.ram,.rm"; case
// ignored), and after the whole name otherwise: "ym.Intro" and "Vol. 2" end
// in no format's extension, and "a.b.flac" in one.
std::string default_output(const std::string &input, const std::vector<std::string_view> &extension_lists);

}  // namespace zb::host

#endif
