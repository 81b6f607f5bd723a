// A Soundmon tune loaded from fixture bytes, as the engine process loads
// it: the module works on an image of its own, exactly the file's size, so
// that a read past the end shows up under the address sanitizer.
#ifndef TESTS_BS_BS_TEST_SUPPORT_H
#define TESTS_BS_BS_TEST_SUPPORT_H

#include <cstring>
#include <memory>

#include "bs_module.h"
#include "bs_player.h"
#include "fixtures/bs_fixture.h"

namespace zb::test {

struct LoadedTune {
    explicit LoadedTune(const fixtures::Bytes &bytes)
        : size(bytes.size()), image(new uint8_t[bytes.size()]), module(image.get(), size), player(module, true)
    {
        memcpy(image.get(), bytes.data(), size);
    }
    explicit LoadedTune(const fixtures::bs::Tune &tune) : LoadedTune(fixtures::bs::file(tune)) {}

    // Runs and mixes `ticks` ticks, as the engine process does; false when
    // the tune ended before.
    bool run(int ticks)
    {
        for (int i = 0; i < ticks; ++i) {
            if (!player.Run())
                return false;
            player.mixer().Mix();
        }
        return true;
    }

    size_t size;
    std::unique_ptr<uint8_t[]> image;
    bs::Module module;
    bs::Player player;
};

}  // namespace zb::test

#endif
