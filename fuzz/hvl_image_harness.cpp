// The HivelyTracker/AHX replayer over a tune, as the TurboFM targets drive
// theirs: a few hundred ticks with two mixed frames after each and one whole
// 1/50-s render, then every sub-song started and run a little. Mixing whole
// slots after every tick left a few inputs a second. Built twice: the image
// parsed from memory at every default stereo (fuzz_hvl_image), and with
// ZB_FUZZ_FROM_FILE the file loaded through the dos stand-in as the plug-in
// loads it (fuzz_hvl).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hvl_loader.h"
#include "hvl_parser.h"
#include "hvl_replayer.h"
#include "hvl_tables.h"
#include "platform/platform.h"

namespace {

using namespace zb::hvl;

constexpr uint32_t kRate = 44100;
constexpr int kMainTicks = 300;
constexpr int kSubsongTicks = 20;
constexpr uint32_t kFramesPerTick = 2;

#ifdef ZB_FUZZ_FROM_FILE
DOSIFace *dos()
{
    static DOSIFace *dos = [] {
        ExecIFace *exec = zb::platform::exec();
        Library *library = exec->OpenLibrary("dos.library", 50);
        auto *found = reinterpret_cast<DOSIFace *>(exec->GetInterface(library, "main", 1, nullptr));
        if (!found)
            abort();
        return found;
    }();
    return dos;
}

// A file of this process, removed at its end.
struct TuneFile {
    std::string path = "/tmp/zbfuzz-" + std::to_string(getpid()) + ".hvl";
    ~TuneFile() { unlink(path.c_str()); }
};

// The input written to the file, loaded as the plug-in loads.
HvlTune *load(const uint8_t *data, size_t size, ExecIFace *exec)
{
    static const TuneFile tune_file;
    const std::string &path = tune_file.path;
    FILE *file = fopen(path.c_str(), "wb");
    if (!file)
        abort();
    fwrite(data, 1, size, file);
    fclose(file);
    return HvlSongLoad(path.c_str(), kRate, kDefaultStereo, exec, dos());
}
#else
HvlTune *load(const uint8_t *data, size_t size, ExecIFace *exec)
{
    return HvlParseImage(data, size, static_cast<int>(size % 5), kRate, exec);
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ExecIFace *exec = zb::platform::exec();
    HvlBuildTables();
    HvlTune *tune = load(data, size, exec);
    if (!tune)
        return 0;
    std::vector<int16_t> out(2 * (kRate / 50 + 1));
    for (int index = 0; index <= tune->subsong_count + 1; ++index) {
        if (!HvlSubsongStart(*tune, index))
            continue;
        for (int tick = 0; tick < (index == 0 ? kMainTicks : kSubsongTicks); ++tick) {
            HvlTick(*tune);
            HvlMix(*tune, kFramesPerTick, out.data(), out.data() + 1, 2);
        }
        if (index == 0)
            HvlRender(*tune, out.data(), out.data() + 1, 2);  // one whole slot
    }
    HvlSongFree(tune, exec);
    return 0;
}
