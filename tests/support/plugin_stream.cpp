/*
 * Loads the built plug-ins once and uses them inside the test process. play takes a file through a
 * host::Stream, in the order open, optional seek, decode, close, and gathers the results in a
 * Played. test_answer and test_header skip the stream and put a header straight to the plug-in's
 * TestPlayer.
 */
#include "support/plugin_stream.h"

#include <memory>
#include <stdexcept>

#include "host/stream.h"
#include "support/exact_image.h"
#include "support/test_paths.h"

namespace zb::test {

namespace {

// Decode calls before a test gives up on a stream that never ends.
constexpr int kMaxDecodes = 100000;

}  // namespace

const host::Plugin &built_plugin(const std::string &file_name)
{
    // Filled on the first call and kept until the program ends, so the references handed out stay
    // usable. If loading throws, the static stays uninitialised and the next call tries again.
    static std::unique_ptr<host::PluginSet> set = [] {
        auto loaded = std::make_unique<host::PluginSet>();
        std::string error;
        if (!loaded->load(plugin_dir(), host::kDefaultHostVersion, error))
            throw std::runtime_error("cannot load the plug-ins: " + error);
        return loaded;
    }();
    const host::Plugin *plugin = set->find(file_name);
    // play reads the descriptor without a check, so a plug-in without one is refused here.
    if (!plugin || !plugin->descriptor)
        throw std::runtime_error("no plug-in " + file_name + " in " + plugin_dir());
    return *plugin;
}

Played play(const host::Plugin &plugin, const std::string &path, std::optional<uint32_t> seek_seconds)
{
    Played played;
    host::Stream stream(plugin);
    std::string error;
    // A refused open is no exception: `opened` stays false, the other fields keep their defaults
    // and the error text is dropped.
    if (!stream.open(path, plugin.descriptor->flags >> 8, error))
        return played;
    played.opened = true;
    // Copied before any seek or decode can change it. Pointers inside the copy must not be
    // followed once the stream is closed.
    played.block = stream.block();
    played.rate = stream.block().frequency;
    played.channels = stream.block().channel_count;
    played.kept_channels = stream.layout().channels;
    played.play_time_ms = stream.block().play_time_ms;
    if (seek_seconds)
        played.seek_result = stream.seek(*seek_seconds);
    // A stream cut off by the bound returns like one that ended; 100000 slices are the sign of it.
    for (int i = 0; i < kMaxDecodes; ++i) {
        int32_t frames = stream.decode(played.samples);
        if (frames <= 0)
            break;
        played.slices.push_back(frames);
    }
    stream.close();
    return played;
}

std::string scratch_file(const std::string &name, const fixtures::Bytes &bytes)
{
    // scratch_dir makes a new folder on each call, so the same name used twice gives two separate
    // files.
    std::string path = scratch_dir() + "/" + name;
    if (!fixtures::write_file(path, bytes))
        throw std::runtime_error("cannot write " + path);
    return path;
}

uint32_t test_answer(const host::Plugin &plugin, const std::string &name, const fixtures::Bytes &bytes)
{
    auto size = static_cast<uint32_t>(bytes.size());
    return test_header(plugin.iface, name.c_str(), bytes.data(), size, size);
}

uint32_t test_header(ZBPlugIFace *iface, const char *path, const void *header, uint32_t length, uint32_t avail)
{
    auto *bytes = static_cast<const uint8_t *>(header);
    // `header` must have `length` readable bytes. The copy lives until this function returns, so
    // the plug-in may use the pointer during the call only; `avail` is passed on as given.
    ExactImage exact(fixtures::Bytes(bytes, bytes + length));
    return iface->TestPlayer(iface, path, exact.data(), length, avail);
}

}  // namespace zb::test
