// zbplay names a file that ends short of the length it states as cut, and
// no whole file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "fixtures/au_file.h"
#include "fixtures/tool_encoded.h"
#include "fixtures/wave_file.h"
#include "host/exit_codes.h"
#include "support/corpus.h"
#include "support/plugin_stream.h"
#include "support/run.h"
#include "support/test_paths.h"

namespace {

using namespace zb::host::exit_codes;
using zb::fixtures::Bytes;

constexpr char kCut[] = "the file may be cut or damaged";

zb::test::RunResult play_quietly(const std::string &input)
{
    std::string output = zb::test::scratch_dir() + "/out.wav";
    std::filesystem::remove(output);
    return zb::test::run({zb::test::zbplay(), "--plugins", zb::test::plugin_dir(), "-q", input, "-o", output});
}

Bytes first_bytes(Bytes file, size_t count)
{
    file.resize(std::min(count, file.size()));
    return file;
}

// `file` with the 32-bit little-endian size of its "data" chunk set.
Bytes with_data_size(Bytes file, uint32_t size)
{
    auto data = std::search(file.begin(), file.end(), "data", "data" + 4);
    Bytes stored;
    zb::fixtures::put_le(stored, size, 4);
    std::copy(stored.begin(), stored.end(), data + 4);
    return file;
}

// Fault: only a stream more than 1 s and 5 % short of its play time was
// named, and a WAV or AU header stating more than the file held was taken at
// the file's size: a FLAC cut to 95 % lost 19.6 s of 7:33, a WAV cut to half
// played 49 s of 98, each with exit 0 and no word. Sizes that a stream
// written without knowing its length leaves are no cut.
TEST(ZbplayCut, FilesEndingShortOfTheLengthTheyStateAreNamed)
{
    namespace fx = zb::fixtures;
    constexpr uint32_t kRate = 8000, kSeconds = 10, kFrames = kRate * kSeconds;
    std::vector<int16_t> tone = fx::sine(440, kRate, kFrames);
    Bytes wave = fx::wave_pcm16(tone, 1, kRate);
    size_t wave_header = wave.size() - 2 * kFrames;
    Bytes au_data;
    for (int16_t sample : tone)
        fx::put_be(au_data, static_cast<uint16_t>(sample), 2);
    fx::AuFormat format;
    format.rate = kRate;
    Bytes au = fx::au_file(format, au_data);
    fx::AuFormat unknown_size = format;
    unknown_size.stored_size = 0xFFFFFFFF;
    size_t au_header = au.size() - au_data.size();
    Bytes flac = fx::encode_with_tool(wave, {"flac", "-s", "-f", "-o", "{out}", "{in}"}, ".flac");
    ASSERT_FALSE(flac.empty()) << "flac made no file";

    const struct {
        const char *name;
        Bytes bytes;
        bool cut;
    } rows[] = {
        {"cut98.flac", first_bytes(flac, flac.size() * 98 / 100), true},
        {"cut.wav", first_bytes(wave, wave_header + 2 * kFrames * 9 / 10), true},
        {"cut.au", first_bytes(au, au_header + 2 * kFrames * 9 / 10), true},
        // Less than one decode call short.
        {"short.wav", first_bytes(wave, wave.size() - 2 * kRate / 10), true},
        {"short.au", first_bytes(au, au.size() - 2 * kRate / 10), true},
        {"whole.flac", flac, false},
        {"whole.wav", wave, false},
        {"whole.au", au, false},
        {"unknown.wav", with_data_size(wave, 0xFFFFFFFF), false},
        {"unknown.au", fx::au_file(unknown_size, au_data), false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::string input = zb::test::scratch_file(row.name, row.bytes);
        zb::test::RunResult result = play_quietly(input);
        EXPECT_EQ(result.exit_code, kDone.code) << result.out;
        if (row.cut) {
            EXPECT_NE(result.out.find("zbplay: warning: " + input + ": ended at"), std::string::npos) << result.out;
        }
        EXPECT_EQ(result.out.find(kCut) != std::string::npos, row.cut) << result.out;
    }
}

// The corpus's whole files play without the warning: every FLAC that
// `flac -t` passes, every WAV and AU; those its manifest calls truncated
// are named.
TEST(ZbplayCut, TheCorpusNamesItsCutFilesAndNoWholeOne)
{
    size_t files = 0;
    for (const char *kind : {"flac", "wav", "au"}) {
        std::optional<std::vector<zb::test::ManifestEntry>> entries = zb::test::manifest_entries(kind);
        ZB_REQUIRE_CORPUS(entries && !entries->empty(), kind << " files");
        for (const zb::test::ManifestEntry &entry : *entries) {
            bool truncated = entry.line.find("truncated") != std::string::npos;
            if (std::string(kind) == "flac" && !truncated && entry.line.find("flac -t ok") == std::string::npos)
                continue;  // holds no audio
            SCOPED_TRACE(entry.file);
            zb::test::RunResult result = play_quietly(entry.path);
            EXPECT_EQ(result.out.find(kCut) != std::string::npos, truncated) << result.out;
            ++files;
        }
    }
    EXPECT_GT(files, 20u);
}

}  // namespace
