// Real tunes made elsewhere: each plays through zbplay to its end, not
// silent, with its texts. Where the manifest gives the frame count and rate,
// the length must match it. Every tune's data is whole, so none is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <regex>

#include "fixtures/fixture.h"
#include "support/audio.h"
#include "support/corpus.h"
#include "support/run.h"
#include "support/test_paths.h"

namespace {

constexpr size_t kSamplesPerCall = 32768;

// The manifest's notes on one file of the corpus, "" when it has none.
std::string manifest_notes(const std::string &path)
{
    std::ifstream manifest(zb::test::corpus_dir() + "/MANIFEST.tsv");
    std::string relative = "ym/" + std::filesystem::path(path).filename().string();
    std::string line;
    while (std::getline(manifest, line)) {
        size_t tab = line.find('\t');
        if (tab != std::string::npos && line.compare(tab + 1, relative.size() + 1, relative + "\t") == 0)
            return line.substr(line.rfind('\t') + 1);
    }
    return "";
}

uint64_t number_after(const std::string &text, const std::string &pattern, uint64_t fallback)
{
    std::smatch match;
    return std::regex_search(text, match, std::regex(pattern)) ? std::stoull(match[1]) : fallback;
}

double rms(const std::vector<int16_t> &samples)
{
    double sum = 0;
    for (int16_t s : samples)
        sum += double(s) * s;
    return samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
}

TEST(YmCorpus, FolderIsThere) { ZB_REQUIRE_CORPUS(!zb::test::corpus_files("ym").empty(), "ym files"); }

class YmCorpusTune : public ::testing::TestWithParam<std::string> {};

TEST_P(YmCorpusTune, PlaysToItsEnd)
{
    const std::string &file = GetParam();
    ZB_REQUIRE_CORPUS_FILE(file);
    std::string notes = manifest_notes(file);
    std::string output = zb::test::scratch_dir() + "/tune.wav";
    zb::test::RunResult result = zb::test::run({zb::test::zbplay(), file, "-o", output});
    ASSERT_EQ(result.exit_code, 0) << result.out;
    EXPECT_NE(result.out.find("ZB_YM.zbplug"), std::string::npos) << result.out;
    EXPECT_TRUE(result.out.find("title:") != std::string::npos || result.out.find("artist:") != std::string::npos)
        << result.out;
    zb::test::Wav wav;
    ASSERT_TRUE(zb::test::read_wav(output, wav));
    EXPECT_GT(rms(wav.samples), 100.0) << "not silent";
    uint64_t frames = number_after(notes, R"(frames=(\d+))", 0);
    if (frames && notes.find("YMT") == std::string::npos) {
        uint64_t rate = number_after(notes, R"(rate=(\d+)Hz)", 50);
        uint64_t end = frames * (44100 / rate);
        EXPECT_GE(wav.frames(), end);
        EXPECT_LE(wav.frames(), end + kSamplesPerCall + 44100 / rate) << "the tune stops at its end";
    }
}

// Fault: the loader refused a real archive whose packed-size field (0x7878)
// is larger than the 451 packed bytes that follow its header, all of them
// good. The packed data runs to the end of the file; only a stream that
// really ends early is refused.
TEST(YmCorpus, OversizedPackedSizeFieldPlaysAndACutCopyIsRefused)
{
    const std::string file = zb::test::corpus_dir() + "/ym/ymrs_Wb04.ym";
    ZB_REQUIRE_CORPUS_FILE(file);
    zb::fixtures::Bytes bytes = zb::fixtures::read_file(file);
    ASSERT_EQ(bytes.size(), 481u);
    ASSERT_EQ(bytes[7] | bytes[8] << 8 | bytes[9] << 16 | bytes[10] << 24, 0x7878);

    std::string output = zb::test::scratch_dir() + "/wb04.wav";
    zb::test::RunResult result = zb::test::run({zb::test::zbplay(), file, "-o", output});
    ASSERT_EQ(result.exit_code, 0) << result.out;
    zb::test::Wav wav;
    ASSERT_TRUE(zb::test::read_wav(output, wav));
    EXPECT_EQ(wav.frames(), 320u * 882) << "320 frames of 50 Hz, 6.4 s";

    bytes.resize(30 + 300);  // the header, the name and part of the packed data
    std::string cut = zb::test::scratch_dir() + "/wb04_cut.ym";
    ASSERT_TRUE(zb::fixtures::write_file(cut, bytes));
    result = zb::test::run({zb::test::zbplay(), cut, "-o", output});
    EXPECT_NE(result.exit_code, 0);
    EXPECT_NE(result.out.find("could not open"), std::string::npos) << result.out;
}

// Fault: a packed-size field smaller than the packed data cut the stream
// short, and this tune with its field set to 200 was refused (exit 4).
TEST(YmCorpus, PackedSizeFieldSmallerThanTheDataPlaysWhole)
{
    const std::string file = zb::test::corpus_dir() + "/ym/ymrs_Speedball4.ym";
    ZB_REQUIRE_CORPUS_FILE(file);
    zb::fixtures::Bytes bytes = zb::fixtures::read_file(file);
    ASSERT_EQ(bytes.size(), 622u);
    bytes[7] = 200;
    bytes[8] = bytes[9] = bytes[10] = 0;
    std::string short_field = zb::test::scratch_dir() + "/speedball4_field_200.ym";
    ASSERT_TRUE(zb::fixtures::write_file(short_field, bytes));

    std::string output = zb::test::scratch_dir() + "/speedball4.wav";
    zb::test::RunResult result = zb::test::run({zb::test::zbplay(), short_field, "-o", output});
    ASSERT_EQ(result.exit_code, 0) << result.out;
    zb::test::Wav wav;
    ASSERT_TRUE(zb::test::read_wav(output, wav));
    EXPECT_EQ(wav.frames(), 409u * 882) << "409 frames of 50 Hz";
}

// Fault: a YMT2 tune's 7-bit samples put the tracker's output near -16000
// for the whole song, with a click from 0 at its start.
TEST(YmCorpus, TrackerTuneIsCentredOnZero)
{
    const std::string file = zb::test::corpus_dir() + "/ym/ymrs_Starpaws.ym";
    ZB_REQUIRE_CORPUS_FILE(file);
    std::string output = zb::test::scratch_dir() + "/starpaws.wav";
    zb::test::RunResult result = zb::test::run({zb::test::zbplay(), file, "-o", output});
    ASSERT_EQ(result.exit_code, 0) << result.out;
    zb::test::Wav wav;
    ASSERT_TRUE(zb::test::read_wav(output, wav));
    ASSERT_GT(wav.samples.size(), 10u * 44100);
    EXPECT_LE(std::abs(wav.samples[0]), 4000) << "the step from the silence before the tune";
    for (size_t second = 1; (second + 1) * 44100 <= wav.samples.size(); ++second) {
        auto begin = wav.samples.begin() + long(second * 44100);
        double mean = std::accumulate(begin, begin + 44100, 0.0) / 44100;
        ASSERT_NEAR(mean, 0, 1000) << "second " << second;
    }
}

std::string tune_name(const ::testing::TestParamInfo<std::string> &info)
{
    std::string name = std::filesystem::path(info.param).stem().string();
    for (char &c : name)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, YmCorpusTune, ::testing::ValuesIn(zb::test::corpus_files("ym")), tune_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(YmCorpusTune);

}  // namespace
