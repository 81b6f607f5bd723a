// The ID3v1 genre table: its length, entries at the ends of both of its
// parts, and nothing past it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "id3v1/genres.h"

namespace {

using zb::id3v1::genre_name;

TEST(Id3v1Genres, NamesAtBothEndsOfEachPart)
{
    EXPECT_EQ(zb::id3v1::kGenreCount, 148u);
    const std::pair<uint32_t, const char *> known[] = {
        {0, "Blues"}, {12, "Other"}, {79, "Hard Rock"}, {125, "Dance Hall"}, {126, "Goa"}, {147, "Synthpop"},
    };
    for (const auto &[index, name] : known)
        EXPECT_STREQ(genre_name(index), name) << index;
}

TEST(Id3v1Genres, EveryEntryIsAnotherNameAndNothingLiesPastThem)
{
    std::set<std::string> names;
    for (uint32_t i = 0; i < zb::id3v1::kGenreCount; ++i) {
        ASSERT_NE(genre_name(i), nullptr) << i;
        EXPECT_NE(std::string(genre_name(i)), "") << i;
        names.insert(genre_name(i));
    }
    EXPECT_EQ(names.size(), zb::id3v1::kGenreCount);
    for (uint32_t past : {148u, 255u, UINT32_MAX})
        EXPECT_EQ(genre_name(past), nullptr) << past;
}

}  // namespace
