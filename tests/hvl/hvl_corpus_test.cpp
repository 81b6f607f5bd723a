// The real tunes of the corpus: each plays through zbplay to its end, with
// its name as the title and sound in it, and every sub-song starts and
// sounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/stream.h"
#include "support/audio.h"
#include "support/corpus.h"
#include "support/plugin_stream.h"
#include "support/run.h"
#include "support/test_paths.h"

namespace {

constexpr int kGuardSeconds = 400;

std::vector<std::string> tunes()
{
    std::vector<std::string> files = zb::test::corpus_files("hvl");
    return files;
}

std::vector<uint8_t> read_file(const std::string &path)
{
    std::vector<uint8_t> bytes(1 << 20);
    FILE *file = fopen(path.c_str(), "rb");
    if (!file)
        return {};
    bytes.resize(fread(bytes.data(), 1, bytes.size(), file));
    fclose(file);
    return bytes;
}

// The song name as the file stores it: the first text of the name area.
std::string stored_name(const std::vector<uint8_t> &image)
{
    size_t at = size_t{image[4]} << 8 | image[5];
    std::string name;
    while (at < image.size() && image[at] && name.size() < 127)
        name += static_cast<char>(image[at++]);
    return name;
}

bool has_sound(const std::vector<int16_t> &samples)
{
    return std::any_of(samples.begin(), samples.end(), [](int16_t s) { return s != 0; });
}

// Frames of a 16-bit stereo WAVE file as the player stand-in writes it (a
// 44-byte header), and whether any of its samples is not 0, read in pieces
// up to the first sound so that minutes of output cost little.
struct WavFile {
    uint64_t frames = 0;
    bool sound = false;
};

WavFile inspect_wav(const std::string &path)
{
    constexpr size_t kHeaderBytes = 44;
    WavFile result;
    FILE *file = fopen(path.c_str(), "rb");
    if (!file)
        return result;
    std::vector<uint8_t> chunk(1 << 16);
    size_t got = fread(chunk.data(), 1, kHeaderBytes, file);
    if (got == kHeaderBytes && memcmp(chunk.data(), "RIFF", 4) == 0 && memcmp(chunk.data() + 36, "data", 4) == 0) {
        result.frames =
            (uint32_t{chunk[40]} | uint32_t{chunk[41]} << 8 | uint32_t{chunk[42]} << 16 | uint32_t{chunk[43]} << 24) /
            4;
        while (!result.sound && (got = fread(chunk.data(), 1, chunk.size(), file)) > 0)
            result.sound =
                std::any_of(chunk.begin(), chunk.begin() + static_cast<long>(got), [](uint8_t b) { return b != 0; });
    }
    fclose(file);
    return result;
}

TEST(HvlCorpus, IsThere)
{
    if (tunes().empty())
        ZB_REQUIRE_CORPUS_FILE(zb::test::corpus_dir() + "/hvl/bryc_void.ahx");
}

// One test per tune, so that each names its file and they run side by side.
class HvlCorpusTune : public ::testing::TestWithParam<std::string> {};

TEST_P(HvlCorpusTune, PlaysThroughZbplayToItsEnd)
{
    const std::string &path = GetParam();
    std::string out = zb::test::scratch_dir() + "/tune.wav";
    zb::test::RunResult result =
        zb::test::run({zb::test::zbplay(), path, "-o", out, "-m", std::to_string(kGuardSeconds)});
    ASSERT_EQ(result.exit_code, 0) << result.out;
    std::string name = stored_name(read_file(path));
    if (!name.empty()) {
        EXPECT_NE(result.out.find("title:     " + name + "\n"), std::string::npos) << result.out;
    }
    WavFile wav = inspect_wav(out);
    EXPECT_GT(wav.frames, 0u);
    EXPECT_LT(wav.frames, uint64_t{kGuardSeconds} * 44100) << "the tune ends by itself";
    EXPECT_TRUE(wav.sound);
    printf("%-40s %6.1f s\n", path.substr(path.find_last_of('/') + 1).c_str(), wav.frames / 44100.0);
}

std::string test_name(const ::testing::TestParamInfo<std::string> &info)
{
    std::string name = info.param.substr(info.param.find_last_of('/') + 1);
    for (char &c : name)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Tunes, HvlCorpusTune, ::testing::ValuesIn(tunes()), test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(HvlCorpusTune);

TEST(HvlCorpus, EverySubsongStartsAndSounds)
{
    std::vector<std::string> files = tunes();
    if (files.empty()) {
        ZB_REQUIRE_CORPUS_FILE(zb::test::corpus_dir() + "/hvl/bryc_popcorn.ahx");
        GTEST_SKIP() << "SKIPPED: no HVL corpus";
    }
    const zb::host::Plugin &plugin = zb::test::built_plugin("ZB_HVL.zbplug");
    std::string error;
    int tunes_with_subsongs = 0;
    for (const std::string &path : files) {
        zb::host::Stream stream(plugin);
        ASSERT_TRUE(stream.open(path, 1, error)) << error;
        uint32_t count = stream.block().subsong_count;
        if (count > 1)
            ++tunes_with_subsongs;
        for (uint32_t subsong = 2; subsong <= count; ++subsong) {
            ASSERT_EQ(stream.notify(NOTIFY_SUBSONG, subsong), 1u) << path << " sub-song " << subsong;
            std::vector<int16_t> samples;
            for (int call = 0; call < 2; ++call)
                stream.decode(samples);
            EXPECT_TRUE(has_sound(samples)) << path << " sub-song " << subsong;
        }
    }
    EXPECT_GT(tunes_with_subsongs, 0);
}

}  // namespace
