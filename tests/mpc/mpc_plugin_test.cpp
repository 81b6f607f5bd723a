// The Musepack plug-in through the host over the corpus's stream-version-7
// files: length and rate against their own headers, level, seeking, and the
// files it must refuse.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "fixtures/fixture.h"
#include "fixtures/sample_encoders.h"
#include "fixtures/tool_encoded.h"
#include "fixtures/wave_file.h"
#include "host/stream.h"
#include "platform/testing.h"
#include "support/audio.h"
#include "support/corpus.h"
#include "support/plugin_stream.h"
#include "support/run.h"
#include "support/test_paths.h"

namespace {

namespace hooks = zb::platform::testing;
using zb::test::play;
using zb::test::Played;

constexpr uint32_t kFrameSamples = 1152;

const zb::host::Plugin &mpc() { return zb::test::built_plugin("ZB_MPC.zbplug"); }

// The corpus's Musepack files, and whether the manifest calls each a
// stream-version-7 ("MP+") file.
std::vector<std::pair<std::string, bool>> corpus_streams()
{
    std::vector<std::pair<std::string, bool>> streams;
    auto entries = zb::test::manifest_entries("mpc");
    for (const zb::test::ManifestEntry &entry : entries ? *entries : std::vector<zb::test::ManifestEntry>{})
        streams.emplace_back(entry.path, entry.line.find("(MP+)") != std::string::npos);
    return streams;
}

// What a stream-version-7 header says, read here on its own: the frame
// count and the sample rate.
struct Sv7Header {
    uint32_t frames = 0;
    uint32_t rate = 0;
};

Sv7Header read_sv7_header(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    uint8_t h[12] = {};
    file.read(reinterpret_cast<char *>(h), sizeof h);
    static constexpr uint32_t kRates[] = {44100, 48000, 37800, 32000};
    Sv7Header header;
    header.frames = h[4] | h[5] << 8 | h[6] << 16 | uint32_t{h[7]} << 24;
    header.rate = kRates[h[10] & 3];
    return header;
}

class MpcPlugin : public ::testing::Test {
protected:
    void SetUp() override { mpc(); }
    void TearDown() override { hooks::reset(); }
};

TEST_F(MpcPlugin, RecognitionAndNoSubsongs)
{
    const zb::host::Plugin &p = mpc();
    struct Case {
        const char *name;
        std::string header;
        uint32_t answer;
    } const cases[] = {
        {"stream version 7", std::string("MP+\x17\xc9\0\0\0", 8), 1},
        {"within 11 bytes", "12345678MP+", 1},
        {"one byte too far", "123456789MP+", 0},
        {"stream version 8", "MPCKSH", 0},
        {"an ID3v2 tag in front", std::string("ID3\x04\0\0\0\0\0\x10MP+", 13), 0},
        {"cut by header_len", "MP", 0},
    };
    for (const Case &c : cases) {
        auto *header = reinterpret_cast<const uint8_t *>(c.header.data());
        EXPECT_EQ(zb::test::test_header(p.iface, "x.mpc", header, static_cast<uint32_t>(c.header.size()), 0), c.answer)
            << c.name;
    }
    EXPECT_EQ(p.iface->TestPlayer(p.iface, "x.mpc", nullptr, 0, 0), 0u);
    EXPECT_EQ(p.iface->DoNotify(p.iface, nullptr, 500, 2), 0u);
}

// Every stream-version-7 file plays to its end: the rate and the length its
// header gives, as many frames as the reported play time, never clipped
// throughout; the others are refused with everything released.
TEST_F(MpcPlugin, EveryCorpusFilePlaysOrIsRefused)
{
    std::vector<std::pair<std::string, bool>> streams = corpus_streams();
    ZB_REQUIRE_CORPUS(!streams.empty(), "Musepack files");
    for (const auto &[path, sv7] : streams) {
        SCOPED_TRACE(path);
        ZB_REQUIRE_CORPUS_FILE(path);
        size_t before = hooks::outstanding_allocations();
        Played played = play(mpc(), path);
        EXPECT_EQ(hooks::outstanding_allocations(), before);
        EXPECT_EQ(played.opened, sv7);
        if (!sv7)
            continue;
        Sv7Header header = read_sv7_header(path);
        EXPECT_EQ(played.rate, header.rate);
        EXPECT_EQ(played.channels, 2u);
        EXPECT_GT(played.frames(), uint64_t{header.frames - 1} * kFrameSamples);
        EXPECT_LE(played.frames(), uint64_t{header.frames} * kFrameSamples);
        EXPECT_NEAR(static_cast<double>(played.frames()), played.play_time_ms * 44.1, kFrameSamples);
        size_t at_limit = 0;
        for (int16_t s : played.samples)
            at_limit += s == 32767 || s == -32768;
        EXPECT_LT(at_limit, played.samples.size() / 1000 + 1);
    }
}

// A real recording: sound all through, and a seek to 1 s gives what a
// straight decode gives from 1 s on.
TEST_F(MpcPlugin, SeekMatchesStraightDecode)
{
    std::string path = zb::test::corpus_dir() + "/mpc/taglibsharp_sample_sv7.1.mpc";
    ZB_REQUIRE_CORPUS_FILE(path);
    Played whole = play(mpc(), path);
    ASSERT_TRUE(whole.opened);
    double sum = 0;
    for (int16_t s : whole.samples)
        sum += static_cast<double>(s) * s;
    EXPECT_GT(std::sqrt(sum / static_cast<double>(whole.samples.size())), 300.0);

    Played sought = play(mpc(), path, 1);
    ASSERT_TRUE(sought.opened);
    EXPECT_EQ(sought.seek_result, 1);
    ASSERT_EQ(sought.frames() + 44100, whole.frames());
    // One second of the left channel after the first frame, which the decoder
    // rebuilds. The decoder's noise substitution draws from a generator that
    // a seek does not rewind, so the two agree to the level of that noise,
    // not bit for bit (31.8 dB measured on this file).
    std::vector<double> straight = zb::test::channel(whole.samples, 2, 0);
    std::vector<double> after_seek = zb::test::channel(sought.samples, 2, 0);
    ASSERT_GT(after_seek.size(), kFrameSamples + 44100u);
    std::vector<double> expected(straight.begin() + 44100 + kFrameSamples,
                                 straight.begin() + 2 * 44100 + kFrameSamples);
    std::vector<double> got(after_seek.begin() + kFrameSamples, after_seek.begin() + 44100 + kFrameSamples);
    EXPECT_GT(zb::test::snr_db(expected, got), 25.0);
}

// The encoder of this machine writes stream version 8 ("MPCK"), which the
// test does not take and the open refuses when it is forced.
TEST_F(MpcPlugin, StreamVersion8IsRefused)
{
    using namespace zb::fixtures;
    Bytes wave = wave_pcm16(interleave(sine(1000, 44100, 22050), sine(1000, 44100, 22050)), 2, 44100);
    Bytes sv8 = encode_with_tool(wave, {"mpcenc", "--silent", "--overwrite", "{in}", "{out}"}, ".mpc");
    ASSERT_GT(sv8.size(), 4u);
    ASSERT_EQ(std::string(sv8.begin(), sv8.begin() + 4), "MPCK");
    std::string path = zb::test::scratch_file("sv8.mpc", sv8);
    EXPECT_EQ(zb::test::test_answer(mpc(), path, sv8), 0u);
    size_t before = hooks::outstanding_allocations();
    EXPECT_FALSE(play(mpc(), path).opened);
    EXPECT_EQ(hooks::outstanding_allocations(), before);
}

TEST_F(MpcPlugin, FailedInitReleasesEverything)
{
    const zb::host::Plugin &p = mpc();
    size_t before = hooks::outstanding_allocations();
    for (size_t nth : {1, 2}) {
        Zumbra block{};
        hooks::fail_allocation(nth);
        EXPECT_EQ(p.iface->InitPlayer(p.iface, &block, 0), 0u) << nth;
        EXPECT_EQ(block.plugin_data, nullptr);
        EXPECT_EQ(block.pcm_buffer, nullptr);
        EXPECT_EQ(block.pcm_right, nullptr);
        EXPECT_EQ(hooks::outstanding_allocations(), before);
    }
}

// zbplay plays and seeks; the format's texts are not reported.
TEST_F(MpcPlugin, PlaysThroughZbplay)
{
    std::string path = zb::test::corpus_dir() + "/mpc/mediafile_full.mpc";
    ZB_REQUIRE_CORPUS_FILE(path);
    std::string out = zb::test::scratch_dir() + "/full.wav";
    zb::test::RunResult result = zb::test::run({zb::test::zbplay(), path, "-o", out});
    ASSERT_EQ(result.exit_code, 0) << result.out;
    EXPECT_NE(result.out.find("ZB_MPC.zbplug"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("44100 frames"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("title:"), std::string::npos) << result.out;
}

}  // namespace
