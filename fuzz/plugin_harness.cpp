// Runs one plug-in over each fuzz input the way the player would: test, init,
// open in the plug-in's own mode (forced, whatever the test said), decodes
// up to a bound of calls and of sound, a seek, one more decode, close. The
// bound on sound keeps the chip emulators at hundreds of inputs a second. Built once per plug-in with
// ZB_FUZZ_PLUGIN_DIR and ZB_FUZZ_PLUGIN naming it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/plugin_set.h"
#include "host/stream.h"
#include "platform/platform.h"

#ifdef ZB_FUZZ_AFTER_LOAD
// What a plug-in's target does once its plug-in is loaded and announced.
void zb_fuzz_after_load();
#endif

namespace {

// A plug-in whose decode calls are long (half a second of synthesis) sets a
// smaller count.
#ifndef ZB_FUZZ_DECODES
#define ZB_FUZZ_DECODES 48
#endif
constexpr int kDecodes = ZB_FUZZ_DECODES;
constexpr uint64_t kMaxMilliseconds = 1500;

struct Harness {
    zb::host::PluginSet plugins;
    const zb::host::Plugin *plugin = nullptr;
    std::string path;

    Harness()
    {
        std::string error;
#ifdef ZB_FUZZ_PROGDIR
        // The player's folder, where a plug-in finds its data.
        zb::platform::set_progdir(ZB_FUZZ_PROGDIR);
#endif
        if (!plugins.load(ZB_FUZZ_PLUGIN_DIR, zb::host::kDefaultHostVersion, error) ||
            !(plugin = plugins.find(ZB_FUZZ_PLUGIN)) || !plugin->descriptor) {
            fprintf(stderr, "cannot load %s from %s: %s\n", ZB_FUZZ_PLUGIN, ZB_FUZZ_PLUGIN_DIR, error.c_str());
            abort();
        }
#ifdef ZB_FUZZ_AFTER_LOAD
        zb_fuzz_after_load();
#endif
        const char *shm = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        path = std::string(shm) + "/zbfuzz-" + std::to_string(getpid()) + ZB_FUZZ_EXTENSION;
    }
    ~Harness() { unlink(path.c_str()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Harness harness;
    FILE *file = fopen(harness.path.c_str(), "wb");
    if (!file)
        abort();
    fwrite(data, 1, size, file);
    fclose(file);

    const zb::host::Plugin &plugin = *harness.plugin;
    std::vector<uint8_t> header(data, data + (size < zb::host::kHeaderBytes ? size : zb::host::kHeaderBytes));
    auto length = static_cast<uint32_t>(header.size());
    plugin.iface->TestPlayer(plugin.iface, harness.path.c_str(), header.data(), length, length);

    zb::host::Stream stream(plugin);
    std::string error;
    if (!stream.open(harness.path, plugin.descriptor->flags >> 8, error))
        return 0;
    std::vector<int16_t> samples;
    uint64_t frame_limit = uint64_t{stream.layout().rate} * kMaxMilliseconds / 1000;
    uint64_t frames = 0;
    for (int i = 0; i < kDecodes && frames <= frame_limit; ++i) {
        int32_t got = stream.decode(samples);
        if (got <= 0)
            break;
        frames += static_cast<uint64_t>(got);
        samples.clear();
    }
    stream.seek(1);
    stream.decode(samples);
    stream.close();
    return 0;
}
