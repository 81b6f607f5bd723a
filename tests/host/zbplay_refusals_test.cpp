// What zbplay says when no plug-in plays a file it was given: an empty file
// is refused before any plug-in is asked, and a file that a plug-in
// recognised and then refused to open gets the plug-in's cause, or else the
// likeliest causes for that plug-in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/acm_file.h"
#include "fixtures/au_file.h"
#include "fixtures/fixture.h"
#include "fixtures/ra_file.h"
#include "fixtures/tool_encoded.h"
#include "fixtures/tta_file.h"
#include "fixtures/wave_file.h"
#include "host/exit_codes.h"
#include "host/stream.h"
#include "platform/testing.h"
#include "support/corpus.h"
#include "support/plugin_stream.h"
#include "support/run.h"
#include "support/test_paths.h"

namespace {

using namespace zb::host::exit_codes;
using zb::fixtures::Bytes;

// Fault: a 0-byte .tfd file played 3.6 s of silence with exit code 0.
TEST(ZbplayRefusals, EmptyFilesAreNotPlayed)
{
    std::string dir = zb::test::scratch_dir();
    std::string out = dir + "/empty.out.wav";
    // Names that plug-ins take by: an extension (ZB_TFM's, ZB_WAVE's short
    // of a header, a bridge's), a part of the name (ZB_YM's), and none.
    for (const char *name : {"empty.tfd", "empty.tfc", "empty.wav", "empty.mod", "empty.ym", "empty"}) {
        SCOPED_TRACE(name);
        std::string input = dir + "/" + name;
        ASSERT_TRUE(zb::fixtures::write_file(input, {}));
        zb::test::RunResult result = zb::test::run(zb::test::zbplay_over(zb::test::plugin_dir(), {input, "-o", out}));
        EXPECT_EQ(result.exit_code, kNoPlugin.code) << result.out;
        EXPECT_NE(result.out.find("zbplay: " + input + " is empty (0 bytes): no plug-in plays it\n"), std::string::npos)
            << result.out;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// Fault: each of these ended with "ZB_X.zbplug could not open FILE" and
// nothing more, even with --debug. Each plug-in names its own cause; the
// player repeats it (ZB_TTA and ZB_RA said nothing, and the player kept a
// table of its own of each plug-in's likeliest causes).
TEST(ZbplayRefusals, ARefusedOpenSaysWhy)
{
    std::string dir = zb::test::scratch_dir();
    std::vector<int16_t> tone = zb::fixtures::sine(440, 8000, 800);
    Bytes pcm(tone.size() * 2 * 6, 0);
    auto wave = [&](uint16_t tag, uint16_t channels) {
        zb::fixtures::WaveFormat format;
        format.tag = tag;
        format.channels = channels;
        format.block_align = static_cast<uint16_t>(2 * channels);
        return zb::fixtures::wave_file(format, pcm);
    };
    auto au = [&](uint32_t encoding, uint32_t channels) {
        zb::fixtures::AuFormat format;
        format.encoding = encoding;
        format.channels = channels;
        return zb::fixtures::au_file(format, pcm);
    };
    Bytes cut_wave = wave(1, 1);
    cut_wave.resize(20);  // the RIFF header and half a chunk header
    Bytes alac =
        zb::fixtures::encode_with_tool(zb::fixtures::wave_pcm16(tone, 1, 8000),
                                       {"ffmpeg", "-loglevel", "error", "-i", "{in}", "-c:a", "alac", "{out}"}, ".m4a");
    ASSERT_FALSE(alac.empty()) << "ffmpeg did not encode ALAC";

    // A RealMedia file whose one stream carries a version-5 header.
    zb::fixtures::ra::RealMedia cook_file;
    cook_file.streams = {{.type_specific = zb::fixtures::ra::stream_header({.version = 5, .fourcc = "cook"})}};
    cook_file.packets = {{.payload = Bytes(200, 0)}};
    Bytes cook = zb::fixtures::ra::realmedia_file(cook_file);

    struct Case {
        const char *name;
        Bytes bytes;
        const char *plugin;
        const char *cause;
    };
    const Case cases[] = {
        {"six.wav", wave(1, 6), "ZB_WAVE", ": 6 channels, where it plays one or two\n"},
        {"none.wav", wave(1, 0), "ZB_WAVE", ": 0 channels, where it plays one or two\n"},
        {"mp3.wav", wave(0x55, 2), "ZB_WAVE", ": format tag 0x0055, which is not a coding it plays\n"},
        {"none.au", au(3, 0), "ZB_AU", ": 0 channels, where it plays one or two\n"},
        {"g721.au", au(23, 1), "ZB_AU", ": encoding 23, which is not one it plays\n"},
        {"alac.m4a", alac, "ZB_AAC", ": no AAC track that the decoder takes (ALAC and the other codings in MP4"},
        {"low.tta", zb::fixtures::tta::encode(std::vector<int32_t>(800), {.rate = 8000, .channels = 1}).bytes, "ZB_TTA",
         ": a rate of 8000 Hz, where it plays 16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200 and 96000 Hz\n"},
        {"sipr.ra", zb::fixtures::ra::bare_file({.version = 4, .fourcc = "sipr"}, Bytes(200, 0)), "ZB_RA",
         ": the codec \"sipr\", where it plays 14.4, 28.8 and AC-3\n"},
        {"cook.rm", cook, "ZB_RA", ": the codec \"cook\", where it plays 14.4, 28.8 and AC-3\n"},
        {"bad.flac", Bytes{'f', 'L', 'a', 'C', 0x80, 0, 0, 0}, "ZB_FLAC",
         ": libFLAC cannot read it: metadata it does not read (a block that runs past the file), an ID3v2 tag with a "
         "footer in front of the stream, or a damaged file\n"},
        // A plug-in that does not say why, or cannot tell: one general line,
        // the same for every plug-in.
        {"words.acm", Bytes(100, 'w'), "ZB_ACM",
         "; likeliest causes: a file of another format under a name it takes, a variant it does not play, or a "
         "damaged file\n"},
        {"cut.wav", cut_wave, "ZB_WAVE",
         "; likeliest causes: a file of another format under a name it takes, a variant it does not play, or a "
         "damaged file\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string input = dir + "/" + c.name;
        ASSERT_TRUE(zb::fixtures::write_file(input, c.bytes));
        zb::test::RunResult result =
            zb::test::run(zb::test::zbplay_over(zb::test::plugin_dir(), {input, "-o", dir + "/out.wav"}));
        EXPECT_EQ(result.exit_code, kOpenFailed.code) << result.out;
        std::string line = "zbplay: " + std::string(c.plugin) + ".zbplug could not open " + input +
                           ": it recognised the file and refused to open it" + c.cause;
        EXPECT_NE(result.out.find(line), std::string::npos) << result.out;
    }
}

// Fault: a file that a plug-in could not open for a reason of the file
// system (it went, or it is no regular file) got the likeliest causes of a
// damaged file. Its refusal is that reason, by a plug-in that reads the
// path and by one that gets the file's image.
TEST(ZbplayRefusals, AFileSystemReasonIsTheRefusal)
{
    std::string dir = zb::test::scratch_dir();
    const struct {
        std::string path;
        const char *plugin;
        uint32_t mode;
        std::string refusal;
    } cases[] = {
        {dir + "/gone.wav", "ZB_WAVE.zbplug", 1, "ZB_WAVE.zbplug could not open " + dir + "/gone.wav: no such file"},
        {dir, "ZB_WAVE.zbplug", 1, "ZB_WAVE.zbplug could not open " + dir + ": is a folder, not a file"},
        {"/dev/null", "ZB_AU.zbplug", 1, "ZB_AU.zbplug could not open /dev/null: not a regular file"},
        {dir + "/gone.tfd", "ZB_TFM.zbplug", 2, "cannot read " + dir + "/gone.tfd: no such file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        zb::host::Stream stream(zb::test::built_plugin(c.plugin));
        std::string error;
        EXPECT_FALSE(stream.open(c.path, c.mode, error));
        EXPECT_EQ(error, c.refusal);
    }
}

// An open that the platform refused memory, in the stream's start (which
// only allocates) or in the open, by a plug-in that does not say why: the
// refusal says not enough memory.
// Fault: such a plug-in got the likeliest causes of a damaged file.
TEST(ZbplayRefusals, AnOpenShortOfMemorySaysSo)
{
    std::string input = zb::test::scratch_dir() + "/tone.wav";
    ASSERT_TRUE(zb::fixtures::write_file(input, zb::fixtures::wave_pcm16(zb::fixtures::sine(440, 8000, 800), 1, 8000)));
    for (const char *plugin : {"ZB_FLAC.zbplug", "ZB_YM.zbplug", "ZB_WAVE.zbplug"}) {
        SCOPED_TRACE(plugin);
        zb::host::Stream stream(zb::test::built_plugin(plugin));
        std::string error;
        zb::platform::testing::fail_allocation(1);
        EXPECT_FALSE(stream.open(input, 1, error));
        zb::platform::testing::fail_allocation(0);
        EXPECT_EQ(error, std::string(plugin) + " could not open " + input + ": not enough memory");
    }
}

// A stream of more channels than a WAV's speaker layouts name is refused as
// its open is, naming the file.
// Fault: "zbplay: ZB_ACM.zbplug delivers 65535 channels", naming no file.
TEST(ZbplayRefusals, AStreamOfTooManyChannelsIsRefusedNamingTheFile)
{
    std::string input = zb::test::scratch_dir() + "/wide.acm";
    zb::fixtures::acm::BitWriter header;
    zb::fixtures::acm::header(header, 65535 * 16, {.channels = 65535});
    Bytes file = header.bytes();
    file.resize(file.size() + 4096, 0);
    ASSERT_TRUE(zb::fixtures::write_file(input, file));
    zb::test::RunResult result =
        zb::test::run(zb::test::zbplay_over(zb::test::plugin_dir(), {input, "-o", zb::test::scratch_dir() + "/o.wav"}));
    EXPECT_EQ(result.exit_code, kOpenFailed.code) << result.out;
    EXPECT_NE(result.out.find("zbplay: ZB_ACM.zbplug could not open " + input +
                              ": it delivers 65535 channels, more than the 32 that a WAV's speaker layouts name\n"),
              std::string::npos)
        << result.out;
}

// No encoder here writes WMA Pro or WMA Lossless: the corpus's files.
TEST(ZbplayRefusals, WmaOfAnotherCodecIsNamed)
{
    const struct {
        const char *file;
        const char *codec;
    } cases[] = {{"wma/mutagen_silence-2.wma", "WMA Pro"}, {"wma/mutagen_silence-3.wma", "WMA Lossless"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        std::string input = zb::test::corpus_dir() + "/" + c.file;
        ZB_REQUIRE_CORPUS_FILE(input);
        zb::test::RunResult result = zb::test::run(
            zb::test::zbplay_over(zb::test::plugin_dir(), {input, "-o", zb::test::scratch_dir() + "/out.wav"}));
        EXPECT_EQ(result.exit_code, kOpenFailed.code) << result.out;
        EXPECT_NE(result.out.find("ZB_WMA.zbplug could not open " + input +
                                  ": it recognised the file and refused to open it: the file holds " + c.codec +
                                  "; it plays WMA 1 and 2\n"),
                  std::string::npos)
            << result.out;
    }
}

// A file that another plug-in plays after one refused it: the refusal is
// shown with --debug only, since it left nothing behind.
// Fault: a Soundmon file named song.acm showed "ZB_ACM.zbplug could not
// open song.acm ..." and then played (exit 0), because the engine module of
// the stream that opened was running.
TEST(ZbplayRefusals, ARefusalThatLeftNothingIsShownWithDebugOnly)
{
    std::string soundmon = zb::test::corpus_dir() + "/soundmon/msp_hawkeye.bp";
    ZB_REQUIRE_CORPUS_FILE(soundmon);
    std::string dir = zb::test::scratch_dir(), input = dir + "/song.acm";
    ASSERT_EQ(symlink(soundmon.c_str(), input.c_str()), 0);
    for (bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "with -d" : "without -d");
        std::vector<std::string> arguments = {input, "-o", dir + "/out.wav", "-m", "1", "-q"};
        if (debug)
            arguments.push_back("-d");
        zb::test::RunResult result = zb::test::run(zb::test::zbplay_over(zb::test::plugin_dir(), arguments));
        EXPECT_EQ(result.exit_code, kDone.code) << result.out;
        EXPECT_EQ(result.out.find("zbplay: ZB_ACM.zbplug could not open " + input) != std::string::npos, debug)
            << result.out;
    }
}

}  // namespace
