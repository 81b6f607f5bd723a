// A Soundmon tune loaded from fixture bytes, as the engine process loads
// it: the module works on an image of its own, exactly the file's size.
#ifndef TESTS_BS_BS_TEST_SUPPORT_H
#define TESTS_BS_BS_TEST_SUPPORT_H

#include "bs_module.h"
#include "bs_player.h"
#include "fixtures/bs_fixture.h"
#include "support/exact_image.h"

namespace zb::test {

struct LoadedTune {
    explicit LoadedTune(const fixtures::Bytes &bytes)
        : image(bytes), module(image.data(), image.size()), player(module, true)
    {}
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

    ExactImage image;
    bs::Module module;
    bs::Player player;
};

}  // namespace zb::test

#endif
