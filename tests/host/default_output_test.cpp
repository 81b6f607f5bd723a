// The name zbplay gives the WAV when -o names none.
#include "host/default_output.h"

#include <gtest/gtest.h>

namespace {

// Fault: the name lost whatever followed its last dot: `ym.Intro` and
// `ym.Zoids` both wrote ym.wav, `Vol. 2` wrote Vol.wav.
TEST(DefaultOutput, OnlyAFormatsExtensionIsReplaced)
{
    // As the descriptors list them, one with none.
    const std::vector<std::string_view> extensions = {".flac", ".ym", ".ra,.ram,.rm", ".tfc,.tfd", ".wav", ""};
    const struct {
        const char *input, *output;
    } cases[] = {
        {"/music/a.b.flac", "a.b.wav"},  // folders left out, the last dot only
        {"Song.FLAC", "Song.wav"},       // case ignored
        {"clip.rm", "clip.wav"},         // the last of a list
        {"tune.tfd", "tune.wav"},
        {"song.wav", "song.wav"},      // a WAV's own name: the input, which zbplay refuses
        {"ym.Intro", "ym.Intro.wav"},  // a prefix that names a format
        {"Vol. 2", "Vol. 2.wav"},      // a dot inside a name
        {"Vol.", "Vol..wav"},
        {"x.r", "x.r.wav"},                 // the start of an extension
        {"a.flac.bak", "a.flac.bak.wav"},   // a format's extension before the last
        {"/music/.hidden", ".hidden.wav"},  // a name that starts with its dot
        {".flac", ".flac.wav"},
        {"dir.d/noext", "noext.wav"},  // a dot in a folder's name
        {"/music/The Gym. Sessions/x", "x.wav"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(zb::host::default_output(c.input, extensions), c.output) << c.input;
}

}  // namespace
