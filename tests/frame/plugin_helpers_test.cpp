// The frame's helpers that every glue file is written on: the header text
// test, the play time, the block filler and the announce.
#include <gtest/gtest.h>

#include <cstring>

#include "frame/plugin.h"

namespace {

// The ten bytes put "fLaC" at offsets 1 to 4, a zero at 5 and "MThd" at 6 to 9. Three bounds apply
// to the search, and the nearest one wins: the first zero byte, the limit and the number of bytes
// given.
TEST(PluginHelpers, HeaderTextEndsAtItsFirstZeroAndItsLimit)
{
    const uint8_t header[] = {'x', 'f', 'L', 'a', 'C', 0, 'M', 'T', 'h', 'd'};
    EXPECT_TRUE(zb::header_text_contains(header, sizeof header, 11, "fLaC"));
    EXPECT_FALSE(zb::header_text_contains(header, sizeof header, 11, "MThd")) << "behind the zero byte";
    // A match has to fit whole inside the bound. "fLaC" ends at offset 4 and so needs five bytes,
    // one more than the four allowed here.
    EXPECT_FALSE(zb::header_text_contains(header, sizeof header, 4, "fLaC")) << "past the limit";
    EXPECT_FALSE(zb::header_text_contains(header, 4, 11, "fLaC")) << "past the bytes given";
    EXPECT_FALSE(zb::header_text_contains(nullptr, 0, 11, "fLaC"));
    // A header without a zero byte is read up to its length, not beyond.
    const uint8_t full[] = {'a', 'b', 'y', 'm'};
    // With the largest limit and no zero byte, only the length of 4 can stop the search. The text
    // found ends on the very last byte.
    EXPECT_TRUE(zb::header_text_contains(full, sizeof full, UINT32_MAX, "ym"));
}

TEST(PluginHelpers, PlayTimeIsExactAndHeldAtTheFieldsLargestValue)
{
    EXPECT_EQ(zb::play_time_ms(44100, 44100), 1000u);
    // 40000 frames at 22050 Hz last 1814.06 ms, and the part below a millisecond is dropped.
    EXPECT_EQ(zb::play_time_ms(40000, 22050), 1814u);
    EXPECT_EQ(zb::play_time_ms(uint64_t{1} << 40, 44100), UINT32_MAX);  // 24931617 s
    // A rate of zero gives 0 where a plain division would trap.
    EXPECT_EQ(zb::play_time_ms(1000, 0), 0u);
}

TEST(PluginHelpers, BlockFillerWritesTheStreamFieldsAndLeavesAMissingGenre)
{
    Zumbra block{};
    // The genre is filled first so that a field left alone can be told from one that was cleared.
    strcpy(block.genre, "player's");
    zb::fill_block(&block, {.frequency = 22050, .channels = 2, .play_time_ms = 5, .title = "T"});
    EXPECT_EQ(block.frequency, 22050u);
    EXPECT_EQ(block.channel_count, 2u);
    EXPECT_EQ(block.bytes_per_sample, 2u);
    EXPECT_EQ(block.interleaved, 1u);
    EXPECT_EQ(block.stereo_mix, 25u);
    EXPECT_STREQ(block.title, "T");
    EXPECT_STREQ(block.artist, "");
    EXPECT_STREQ(block.genre, "player's");
    // An empty genre clears the field, whereas leaving the genre out, as in the first call, keeps
    // it.
    zb::fill_block(&block, {.frequency = 8000, .channels = 1, .genre = ""});
    EXPECT_STREQ(block.genre, "");
}

// Formats without some texts leave those fields, and ZB_DT leaves
// `interleaved`, as the player had them.
TEST(PluginHelpers, BlockFillerLeavesWhatItIsToldToLeave)
{
    Zumbra block{};
    for (char *field : {block.title, block.artist, block.album, block.comment, block.genre})
        strcpy(field, "player's");
    // 7 is a value that neither the default of 1 nor an explicit 0 would write, so finding it
    // afterwards proves the field was not touched.
    block.interleaved = 7;
    // A null title is written as an empty text. Only kLeaveText keeps what the field held.
    zb::fill_block(&block, {.frequency = 8000,
                            .channels = 1,
                            .leave_interleaved = true,
                            .title = nullptr,
                            .artist = "A",
                            .album = zb::kLeaveText,
                            .comment = zb::kLeaveText,
                            .genre = zb::kLeaveText});
    EXPECT_EQ(block.interleaved, 7u);
    EXPECT_STREQ(block.title, "");
    EXPECT_STREQ(block.artist, "A");
    EXPECT_STREQ(block.album, "player's");
    EXPECT_STREQ(block.comment, "player's");
    EXPECT_STREQ(block.genre, "player's");
    // The album is left out here and comes back empty, so its default differs from that of the
    // genre.
    zb::fill_block(&block, {.frequency = 8000, .channels = 1, .interleaved = 0});
    EXPECT_EQ(block.interleaved, 0u);
    EXPECT_STREQ(block.album, "");
}

// Both descriptors stand at namespace scope because announce takes them as template arguments,
// which need static storage.
audio_player g_short = zb::make_descriptor({.name = "S",
                                            .description = "",
                                            .extensions = "",
                                            .pattern = nullptr,
                                            .flags = PLAYER_OPENS_PATH,
                                            .plugin_version = 10000});
audio_player_ext g_long = {.base = g_short, .extra1 = 0, .extra2 = 0x81000000};

TEST(PluginHelpers, AnnounceGivesEitherDescriptorFromItsThreshold)
{
    auto announce_short = zb::announce<g_short, 8200>;
    auto announce_long = zb::announce<g_long, 7600>;
    EXPECT_EQ(announce_short(nullptr, 8199), nullptr);
    EXPECT_EQ(announce_short(nullptr, 8200), &g_short);
    EXPECT_EQ(announce_long(nullptr, 7599), nullptr);
    // Compared as plain addresses, so that the pointer type announce returns does not matter.
    EXPECT_EQ(static_cast<void *>(announce_long(nullptr, 7600)), static_cast<void *>(&g_long));
    EXPECT_EQ(zb::announce<g_short>(nullptr, 0), &g_short);
}

}  // namespace
