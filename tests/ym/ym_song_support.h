// Loading fixture bytes into a YmSong for the song's own tests.
#ifndef TESTS_YM_YM_SONG_SUPPORT_H
#define TESTS_YM_YM_SONG_SUPPORT_H

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "fixtures/ym_fixture.h"
#include "frame/library.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "ym_song.h"

namespace zb::ym::test {

using fixtures::Bytes;
using fixtures::ym::Frame;

struct SongDeleter {
    void operator()(YmSong *song) const { YmSong_Destroy(song); }
};
using Song = std::unique_ptr<YmSong, SongDeleter>;

// The song allocates through the platform, as inside the plug-in.
class SongTest : public ::testing::Test {
protected:
    void SetUp() override { IExec = platform::exec(); }
    void TearDown() override { platform::testing::reset(); }

    static Song create() { return Song(YmSong_Create()); }

    // A loaded song; the test fails when the bytes do not load.
    static Song load(const Bytes &bytes)
    {
        Song song = create();
        EXPECT_TRUE(YmSong_LoadMemory(song.get(), bytes.data(), bytes.size())) << YmSong_LastError(song.get());
        return song;
    }

    static std::vector<int16_t> render(YmSong *song, size_t n, bool *playing = nullptr)
    {
        std::vector<int16_t> out(n);
        bool result = YmSong_Render(song, out.data(), n);
        if (playing)
            *playing = result;
        return out;
    }
};

// `count` copies of one frame.
inline std::vector<Frame> repeat(const Frame &frame, size_t count) { return std::vector<Frame>(count, frame); }

}  // namespace zb::ym::test

#endif
