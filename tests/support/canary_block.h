// A block as a careful player hands it over: every byte a canary, the
// fields that the player sets filled in, and a tail of player bytes behind
// it, so that a plug-in that writes the player's bytes shows.
#ifndef TESTS_SUPPORT_CANARY_BLOCK_H
#define TESTS_SUPPORT_CANARY_BLOCK_H

#include <gtest/gtest.h>

#include <cstring>

#include "frame/zbplug.h"

namespace zb::test {

struct CanaryBlock {
    static constexpr unsigned char kCanary = 0xCD;
    alignas(Zumbra) unsigned char bytes[sizeof(Zumbra) + 64];
    Zumbra &block() { return *reinterpret_cast<Zumbra *>(bytes); }

    CanaryBlock()
    {
        memset(bytes, kCanary, sizeof bytes);
        block().plugin_data = nullptr;
        block().pcm_buffer = nullptr;
        block().pcm_right = nullptr;
        block().file_data = nullptr;
        block().file_data_size = 0;
    }

    // The player's own bytes: reserved fields and everything after the block.
    void expect_player_bytes_untouched() const
    {
        const unsigned char *b = bytes;
        auto check = [&](size_t from, size_t count, const char *what) {
            for (size_t i = 0; i < count; ++i)
                ASSERT_EQ(b[from + i], kCanary) << what << " byte " << i;
        };
        check(offsetof(Zumbra, reserved_0), sizeof(Zumbra::reserved_0), "reserved_0");
        check(offsetof(Zumbra, reserved_16), sizeof(Zumbra::reserved_16), "reserved_16");
        check(offsetof(Zumbra, reserved_1299), sizeof(Zumbra::reserved_1299), "reserved_1299");
        check(offsetof(Zumbra, reserved_1316), sizeof(Zumbra::reserved_1316), "reserved_1316");
        check(offsetof(Zumbra, reserved_1328), sizeof(Zumbra::reserved_1328), "reserved_1328");
        check(sizeof(Zumbra), sizeof bytes - sizeof(Zumbra), "tail");
    }

    // The pointers that a closed or refused stream leaves.
    void expect_pointers_cleared()
    {
        EXPECT_EQ(block().plugin_data, nullptr);
        EXPECT_EQ(block().pcm_buffer, nullptr);
        EXPECT_EQ(block().pcm_right, nullptr);
    }
};

}  // namespace zb::test

#endif
