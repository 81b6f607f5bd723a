// What zbplay shows the plug-ins' tests: behind an ID3v2 tag at the start of
// a file, the tag and the header after it, however long the tag (cover art
// runs to hundreds of KB).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/fixture.h"
#include "fixtures/tool_encoded.h"
#include "fixtures/tta_file.h"
#include "fixtures/wave_file.h"
#include "support/audio.h"
#include "support/run.h"
#include "support/test_paths.h"

namespace {

using zb::fixtures::Bytes;
namespace tta = zb::fixtures::tta;

// An ID3v2 tag of exactly `bytes` bytes: a title frame and padding, with the
// footer when `footer` says so.
Bytes id3v2_tag_of(size_t bytes, bool footer)
{
    Bytes frame = tta::id3v2_frame("TIT2", tta::id3v2_text("Tagged"), 4);
    size_t fixed = 10 + frame.size() + (footer ? 10 : 0);
    Bytes tag = tta::id3v2_tag({frame}, 4, footer ? 0x10 : 0, bytes - fixed);
    EXPECT_EQ(tag.size(), bytes);
    return tag;
}

// What zbplay wrote for `bytes` saved as `name`; no samples when it failed.
std::vector<int16_t> played(const std::string &name, const Bytes &bytes, std::string &printed)
{
    std::string dir = zb::test::scratch_dir();
    std::string input = dir + "/" + name, output = dir + "/out.wav";
    zb::fixtures::write_file(input, bytes);
    zb::test::RunResult result = zb::test::run({zb::test::zbplay(), input, "-o", output});
    printed = result.out;
    zb::test::Wav wav;
    if (result.exit_code != 0 || !zb::test::read_wav(output, wav))
        return {};
    return wav.samples;
}

// Fault: the plug-ins saw the first 4096 bytes only, so a tag longer than
// about 4 KB hid the stream's magic ("no plug-in plays this file", exit 3).
TEST(ZbplayProbe, LosslessFilesBehindId3v2TagsPlayAsWithout)
{
    std::vector<int16_t> tone = zb::fixtures::sine(440, 44100, 22050);
    Bytes flac = zb::fixtures::encode_with_tool(zb::fixtures::wave_pcm16(tone, 1, 44100),
                                                {"flac", "-s", "-f", "-o", "{out}", "{in}"}, ".flac");
    ASSERT_FALSE(flac.empty()) << "flac did not encode";
    Bytes tta_file = tta::encode(std::vector<int32_t>(tone.begin(), tone.end()), {.rate = 44100, .channels = 1}).bytes;

    const struct {
        const char *name;
        const Bytes &bytes;
        bool reads_footer;  // libFLAC (and the flac tool) refuse a tag with a footer in front
    } files[] = {{"tagged.flac", flac, false}, {"tagged.tta", tta_file, true}};
    const struct {
        size_t bytes;
        bool footer;
    } tags[] = {{0, false}, {3 * 1024, false}, {5 * 1024, false}, {5 * 1024, true}, {300 * 1024, false}};
    for (const auto &file : files)
        for (const auto &tag : tags) {
            if (tag.footer && !file.reads_footer)
                continue;
            SCOPED_TRACE(testing::Message() << file.name << " behind a tag of " << tag.bytes << " bytes"
                                            << (tag.footer ? " with a footer" : ""));
            Bytes bytes = tag.bytes ? id3v2_tag_of(tag.bytes, tag.footer) : Bytes{};
            bytes.insert(bytes.end(), file.bytes.begin(), file.bytes.end());
            std::string printed;
            EXPECT_EQ(played(file.name, bytes, printed), tone) << printed;
        }
}

// Fault: behind a tag of 16 MiB or more no plug-in saw the format, and zbplay
// said only "no plug-in plays this file". The longest tag that leaves the
// 4096 bytes behind it in view plays; a tag of 16 MiB is named with the
// bound.
TEST(ZbplayProbe, ATagTooLongToLookBehindIsNamed)
{
    std::vector<int16_t> tone = zb::fixtures::sine(440, 8000, 800);
    Bytes flac = zb::fixtures::encode_with_tool(zb::fixtures::wave_pcm16(tone, 1, 8000),
                                                {"flac", "-s", "-f", "-o", "{out}", "{in}"}, ".flac");
    ASSERT_FALSE(flac.empty()) << "flac did not encode";
    constexpr size_t kLongestTag = (16u << 20) - 4096;
    for (size_t tag : {kLongestTag, size_t{16} << 20}) {
        SCOPED_TRACE(tag);
        Bytes bytes = id3v2_tag_of(tag, false);
        bytes.insert(bytes.end(), flac.begin(), flac.end());
        std::string printed;
        std::vector<int16_t> samples = played("tagged.flac", bytes, printed);
        if (tag == kLongestTag) {
            EXPECT_EQ(samples, tone) << printed;
            continue;
        }
        EXPECT_TRUE(samples.empty());
        EXPECT_NE(printed.find("tagged.flac: no plug-in plays this file\n"), std::string::npos) << printed;
        EXPECT_NE(printed.find("tagged.flac starts with an ID3v2 tag of 16777216 bytes; zbplay shows the plug-ins "
                               "the 4096 bytes behind a tag of at most 16773120 bytes (16 MiB in all)\n"),
                  std::string::npos)
            << printed;
    }
}

}  // namespace
