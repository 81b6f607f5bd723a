// The YM song alone, with looping on (the plug-in never loops): an input is
// loaded from memory and rendered for half a second in uneven slices, sought
// into, rendered again, and then loaded once more into the same song. The
// short renders keep it at hundreds of inputs a second.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame/library.h"
#include "platform/platform.h"
#include "ym_song.h"

namespace {

using namespace zb::ym;

constexpr size_t kSlices[] = {1, 881, 882, 5000, 2000};
constexpr size_t kSliceCount = sizeof kSlices / sizeof *kSlices;
constexpr size_t kMaxSlice = 5000;

void play(YmSong *song, std::vector<int16_t> &out, size_t samples)
{
    for (size_t done = 0, i = 0; done < samples; done += kSlices[i % kSliceCount], ++i)
        YmSong_Render(song, out.data(), kSlices[i % kSliceCount]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    IExec = zb::platform::exec();
    YmSong *song = YmSong_Create();
    std::vector<int16_t> out(kMaxSlice);
    for (int load = 0; load < 2; ++load) {
        if (!YmSong_LoadMemory(song, data, size))
            break;
        YmSong_SetLoop(song, load == 0);
        play(song, out, YmSong::kOutputRate / 2);
        YmSong_Seek(song, 1500);
        play(song, out, YmSong::kOutputRate / 4);
    }
    YmSong_Destroy(song);
    return 0;
}
