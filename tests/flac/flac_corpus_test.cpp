// The corpus's real FLAC files: whole ones decode to their stream
// information's MD5 and sample count, cut ones play every whole frame before
// the cut, and one behind an ID3v2 tag plays as it does without the tag.
#include <gtest/gtest.h>

#include <regex>

#include "flac_stream.h"
#include "platform/testing.h"
#include "support/corpus.h"
#include "support/plugin_stream.h"

namespace {

namespace hooks = zb::platform::testing;
using zb::fixtures::Bytes;
using zb::fixtures::read_file;
using zb::test::play;
using zb::test::Played;

// The player hands a plug-in's test this many bytes of the file.
constexpr size_t kPlayerHeaderBytes = 4096;

const zb::host::Plugin &flac() { return zb::test::built_plugin("ZB_FLAC.zbplug"); }

uint32_t player_test_answer(const std::string &path)
{
    Bytes bytes = read_file(path);
    bytes.resize(std::min(bytes.size(), kPlayerHeaderBytes));
    return zb::test::test_answer(flac(), path, bytes);
}

// What the decoder makes of a whole file below the plug-in, with libFLAC's
// MD5 check of the decoded audio.
struct Decoded {
    bool opened = false;
    uint64_t total_samples = 0;
    uint64_t frames = 0;
    bool md5_mismatch = false;
};

Decoded decode_checked(const std::string &path)
{
    Decoded result;
    zb::flac::FlacStream stream{};
    result.opened = zb::flac::open(stream, path.c_str());
    if (result.opened) {
        std::vector<int16_t> buffer(zb::flac::buffer_bytes(stream) / 2);
        stream.buffer = buffer.data();
        stream.buffer_samples = static_cast<uint32_t>(buffer.size());
        while (uint32_t frames = zb::flac::decode_frame(stream))
            result.frames += frames;
        result.total_samples = stream.total_samples;
        result.md5_mismatch = stream.md5_mismatch;
    }
    zb::flac::close(stream);
    return result;
}

class FlacCorpus : public ::testing::Test {
protected:
    void SetUp() override { flac(); }
    void TearDown() override { hooks::reset(); }
};

// The manifest says which files are whole ("flac -t ok"), how many frames a
// cut one holds ("... N frames ...") and which hold no audio at all.
TEST_F(FlacCorpus, WholeFilesMatchTheirMd5CutOnesPlayToTheCut)
{
    std::optional<std::vector<zb::test::ManifestEntry>> entries = zb::test::manifest_entries("flac");
    ZB_REQUIRE_CORPUS(entries && !entries->empty(), "flac files");
    const std::regex frames_before_cut(R"((\d+) frames)");
    for (const zb::test::ManifestEntry &entry : *entries) {
        SCOPED_TRACE(entry.file);
        EXPECT_EQ(player_test_answer(entry.path), 1u);
        Played played = play(flac(), entry.path);
        std::smatch cut;
        if (entry.line.find("flac -t ok") != std::string::npos) {
            Decoded decoded = decode_checked(entry.path);
            ASSERT_TRUE(decoded.opened);
            EXPECT_FALSE(decoded.md5_mismatch) << "the decoded audio does not match the stream's MD5";
            EXPECT_EQ(decoded.frames, decoded.total_samples);
            ASSERT_TRUE(played.opened);
            EXPECT_EQ(played.frames(), decoded.total_samples);
        } else if (std::regex_search(entry.line, cut, frames_before_cut)) {
            ASSERT_TRUE(played.opened);
            EXPECT_EQ(played.frames(), std::stoull(cut[1]));
        } else if (entry.line.find("no audio") != std::string::npos) {
            EXPECT_FALSE(played.opened);
        } else {
            ADD_FAILURE() << "the manifest gives no expected outcome";
        }
    }
}

// The check above can fail: a frame damaged in the middle of a whole file is
// dropped by its CRC, and the audio no longer matches the MD5.
TEST_F(FlacCorpus, Md5CheckSeesADroppedFrame)
{
    std::string path = zb::test::corpus_dir() + "/flac/taglib_sinewave.flac";
    ZB_REQUIRE_CORPUS_FILE(path);
    Bytes bytes = read_file(path);
    bytes[bytes.size() / 2] ^= 0x55;
    Decoded damaged = decode_checked(zb::test::scratch_file("damaged.flac", bytes));
    ASSERT_TRUE(damaged.opened);
    EXPECT_LT(damaged.frames, damaged.total_samples);
    EXPECT_TRUE(damaged.md5_mismatch);
}

// Fault: the test looked for "fLaC" in the header read as text, which the
// tag's zero bytes end first: "no plug-in plays this file".
TEST_F(FlacCorpus, FileBehindAnId3v2TagPlaysAsWithoutIt)
{
    std::string path = zb::test::corpus_dir() + "/flac/tinytag_with_padded_id3_header.flac";
    ZB_REQUIRE_CORPUS_FILE(path);
    Bytes tagged = read_file(path);
    ASSERT_GT(tagged.size(), 10u);
    size_t tag = 10 + (size_t{tagged[6]} << 21 | size_t{tagged[7]} << 14 | size_t{tagged[8]} << 7 | tagged[9]);
    ASSERT_LT(tag, tagged.size());
    std::string bare =
        zb::test::scratch_file("bare.flac", Bytes(tagged.begin() + static_cast<ptrdiff_t>(tag), tagged.end()));

    EXPECT_EQ(player_test_answer(path), 1u);
    Played with_tag = play(flac(), path);
    Played without = play(flac(), bare);
    ASSERT_TRUE(with_tag.opened);
    ASSERT_TRUE(without.opened);
    EXPECT_EQ(with_tag.play_time_ms, without.play_time_ms);
    EXPECT_GT(with_tag.frames(), 0u);
    EXPECT_TRUE(with_tag.samples == without.samples);
    EXPECT_STREQ(with_tag.block.title, without.block.title);
}

}  // namespace
