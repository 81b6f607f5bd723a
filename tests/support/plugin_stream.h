// The build's plug-ins, loaded once per test program, and streams of them run
// in-process through the host library as the player runs them.
#ifndef TESTS_SUPPORT_PLUGIN_STREAM_H
#define TESTS_SUPPORT_PLUGIN_STREAM_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/fixture.h"
#include "host/plugin_set.h"

namespace zb::test {

// A plug-in of the build's plug-in folder, loaded once per test program.
// Throws when it is not there.
const host::Plugin &built_plugin(const std::string &file_name);

struct Played {
    bool opened = false;
    Zumbra block{};  // as open left it
    uint32_t rate = 0;
    uint32_t channels = 0;       // the block's channel count
    uint32_t kept_channels = 0;  // of `samples`: every channel, in WAVE order
    uint32_t play_time_ms = 0;
    int32_t seek_result = 0;
    std::vector<int16_t> samples;  // interleaved
    std::vector<int32_t> slices;   // frames of each decode call before the 0
    size_t frames() const { return kept_channels ? samples.size() / kept_channels : 0; }
};

// Opens `path` as the player does, seeks to `seek_seconds` when given, and
// decodes until the plug-in answers 0.
Played play(const host::Plugin &plugin, const std::string &path, std::optional<uint32_t> seek_seconds = {});

// Writes `bytes` to a fresh scratch file named `name` and returns its path.
std::string scratch_file(const std::string &name, const fixtures::Bytes &bytes);

// The test answer for `bytes` as a file called `name`, with the whole of
// `bytes` as the header.
uint32_t test_answer(const host::Plugin &plugin, const std::string &name, const fixtures::Bytes &bytes);

// The test answer of `iface` for a header of the first `length` bytes at
// `header`, handed over in an allocation of exactly that size.
uint32_t test_header(ZBPlugIFace *iface, const char *path, const void *header, uint32_t length, uint32_t avail);

}  // namespace zb::test

#endif
