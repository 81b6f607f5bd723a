// The extension test: the text after the last dot, case ignored.
#include <gtest/gtest.h>

#include "paths/file_extension.h"

namespace {

TEST(FileExtension, IsTheTextAfterTheLastDotCaseIgnored)
{
    // The dot in dir.tta is not the last one, so tta fails; wa and wave show that wav must match
    // whole, and a trailing dot leaves an empty extension.
    const struct {
        const char *path;
        const char *extension;
        bool matches;
    } rows[] = {
        {"song.WAV", "wav", true},      {"dir.tta/song.wav", "tta", false},
        {"song.wav.bak", "wav", false}, {"song.wa", "wav", false},
        {"song.wave", "wav", false},    {"song", "wav", false},
        {nullptr, "wav", false},        {"song.", "", true},
    };
    // Streaming a null char pointer is undefined, so that row prints NULL.
    for (const auto &row : rows)
        EXPECT_EQ(zb::paths::has_extension(row.path, row.extension), row.matches) << (row.path ? row.path : "NULL");
}

}  // namespace
