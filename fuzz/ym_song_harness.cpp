// The YM song alone, with looping on (the plug-in never loops): an input is
// loaded from memory and rendered for a few seconds in uneven slices, sought
// into, rendered again, and then loaded once more into the same song.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame/library.h"
#include "platform/platform.h"
#include "ym_song.h"

namespace {

using namespace zb::ym;

constexpr size_t kSlices[] = {1, 881, 882, 5000, 32768};

void play(YmSong *song, std::vector<int16_t> &out, size_t seconds)
{
    for (size_t done = 0, i = 0; done < seconds * YmSong::kOutputRate; done += kSlices[i % 5], ++i)
        YmSong_Render(song, out.data(), kSlices[i % 5]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    IExec = zb::platform::exec();
    YmSong *song = YmSong_Create();
    std::vector<int16_t> out(32768);
    for (int load = 0; load < 2; ++load) {
        if (!YmSong_LoadMemory(song, data, size))
            break;
        YmSong_SetLoop(song, load == 0);
        play(song, out, 3);
        YmSong_Seek(song, 1500);
        play(song, out, 1);
    }
    YmSong_Destroy(song);
    return 0;
}
