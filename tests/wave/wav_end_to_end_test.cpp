// WAVE files made by ffmpeg and sox, and the corpus, played through zbplay:
// each coding gives its tone at its pitch for the play time it reports, a
// seek lands on the right second, and damaged files are refused cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

#include "fixtures/wave_file.h"
#include "support/audio.h"
#include "support/corpus.h"
#include "support/run.h"
#include "support/test_paths.h"
#include "tone_check.h"
#include "wave_plugin.h"

namespace {

using zb::test::ToneFile;

const ToneFile kToneFiles[] = {
    {"ffmpeg", "pcm_s16le", 44100, 2, {"-c:a", "pcm_s16le"}},
    {"ffmpeg", "pcm_u8", 22050, 1, {"-c:a", "pcm_u8"}},
    {"ffmpeg", "pcm_alaw", 8000, 1, {"-c:a", "pcm_alaw"}},
    {"ffmpeg", "pcm_mulaw", 8000, 2, {"-c:a", "pcm_mulaw"}},
    {"ffmpeg", "libgsm_ms", 8000, 1, {"-c:a", "libgsm_ms"}},
    {"sox", "signed 24", 48000, 2, {"-t", "wavpcm", "-e", "signed-integer", "-b", "24"}},
    {"sox", "signed 32", 32000, 1, {"-t", "wavpcm", "-e", "signed-integer", "-b", "32"}},
    {"sox", "float 32", 44100, 2, {"-t", "wavpcm", "-e", "floating-point", "-b", "32"}},
    {"sox", "float 64", 16000, 1, {"-t", "wavpcm", "-e", "floating-point", "-b", "64"}},
    {"sox", "gsm-full-rate", 8000, 1, {"-t", "wav", "-e", "gsm-full-rate"}},
};

TEST(WaveEndToEnd, EveryCodingPlaysItsToneAndSeeks)
{
    for (const ToneFile &tone : kToneFiles) {
        SCOPED_TRACE(tone.tool + " " + tone.what);
        std::string path = zb::test::make_tone_file(tone, ".wav");
        ASSERT_FALSE(path.empty());
        zb::test::expect_tone_plays(path, tone, "ZB_WAVE.zbplug");
    }
}

// The format tag of a WAVE file, or -1.
int format_tag(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        uint32_t size = bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16 | uint32_t{bytes[at + 7]} << 24;
        if (memcmp(&bytes[at], "fmt ", 4) == 0 && at + 10 <= bytes.size())
            return bytes[at + 8] | bytes[at + 9] << 8;
        at += 8 + size + (size & 1);
    }
    return -1;
}

// The chunks of a RIFF WAVE file, in order; the walk stops at a chunk cut
// short.
std::vector<zb::fixtures::Chunk> chunks_of(const zb::fixtures::Bytes &bytes)
{
    std::vector<zb::fixtures::Chunk> chunks;
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        uint32_t size = bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16 | uint32_t{bytes[at + 7]} << 24;
        if (size > bytes.size() - at - 8)
            break;
        auto id = bytes.begin() + static_cast<ptrdiff_t>(at);
        chunks.push_back({std::string(id, id + 4), {id + 8, id + 8 + size}});
        at += 8 + size + (size & 1);
    }
    return chunks;
}

// Fault: ffmpeg's files in the extensible header (tag 0xFFFE) were refused.
// They play their tone, and give exactly what the same data gives under
// the plain 16-byte header of the tag that their GUID names. ffmpeg writes
// that header for every width above 16 bits, and for 16-bit stereo too
// above 48 kHz.
TEST(WaveEndToEnd, ExtensibleFilesDecodeAsUnderAPlainHeader)
{
    const ToneFile cases[] = {
        {"ffmpeg", "pcm_s24le", 48000, 2, {"-c:a", "pcm_s24le"}},
        {"ffmpeg", "pcm_f32le", 44100, 2, {"-c:a", "pcm_f32le"}},
        {"ffmpeg", "pcm_s16le at 96 kHz", 96000, 2, {"-c:a", "pcm_s16le"}},
    };
    for (const ToneFile &tone : cases) {
        SCOPED_TRACE(tone.what);
        std::string path = zb::test::make_tone_file(tone, ".wav");
        ASSERT_FALSE(path.empty());
        ASSERT_EQ(format_tag(path), 0xFFFE);
        zb::test::expect_tone_plays(path, tone, "ZB_WAVE.zbplug");

        std::vector<zb::fixtures::Chunk> chunks = chunks_of(zb::fixtures::read_file(path));
        for (zb::fixtures::Chunk &chunk : chunks)
            if (chunk.id == "fmt ") {
                ASSERT_EQ(chunk.body.size(), 40u);
                std::copy_n(chunk.body.begin() + 24, 2, chunk.body.begin());  // the GUID's tag
                chunk.body.resize(16);
            }
        zb::test::Played extensible = zb::test::play(zb::test::wave(), path);
        zb::test::Played plain =
            zb::test::play(zb::test::wave(), zb::test::scratch_file("plain.wav", zb::fixtures::riff_wave(chunks)));
        ASSERT_TRUE(extensible.opened);
        ASSERT_TRUE(plain.opened);
        EXPECT_EQ(extensible.frames(), size_t{zb::test::kToneSeconds} * tone.rate);
        EXPECT_TRUE(extensible.samples == plain.samples);
    }
}

// Fault: the player stand-in gave up when the first plug-in whose test
// accepted could not open the file. A WAVE file whose RIFF size bytes read
// "ay" is ZB_VTX's by its test (which the player asks first), and failed.
// Now the next plug-in that accepts gets it; --debug names the one that
// failed.
TEST(WaveEndToEnd, AFailedOpenOffersTheFileToTheNextPlugin)
{
    std::vector<int16_t> samples(8000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 500 * static_cast<double>(i) / 8000));
    zb::fixtures::Bytes bytes = zb::fixtures::wave_pcm16(samples, 1, 8000);
    bytes[4] = 'a';
    bytes[5] = 'y';
    std::string dir = zb::test::scratch_dir();
    std::string input = dir + "/ay.wav";
    zb::fixtures::write_file(input, bytes);
    std::string output = dir + "/ay.out.wav";
    zb::test::RunResult result = zb::test::run({zb::test::zbplay(), input, "-o", output, "--debug"});
    ASSERT_EQ(result.exit_code, 0) << result.out;
    EXPECT_NE(result.out.find("ZB_VTX.zbplug could not open"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("plug-in:   ZB_WAVE.zbplug"), std::string::npos) << result.out;
    zb::test::Wav wav;
    ASSERT_TRUE(zb::test::read_wav(output, wav));
    EXPECT_EQ(wav.samples, samples);
}

TEST(WaveEndToEnd, CorpusFilesPlayOrAreRefusedCleanly)
{
    std::vector<std::string> files = zb::test::corpus_files("wav");
    ZB_REQUIRE_CORPUS(!files.empty(), "wav files");
    const int kOurs[] = {0x0001, 0x0003, 0x0006, 0x0007, 0x0031};
    int played = 0;
    for (const std::string &path : files) {
        int tag = format_tag(path);
        if (std::find(std::begin(kOurs), std::end(kOurs), tag) == std::end(kOurs))
            continue;
        SCOPED_TRACE(path);
        bool damaged = path.find("/invalid_") != std::string::npos;
        zb::test::expect_corpus_file(path, damaged);
        played += !damaged;
    }
    EXPECT_GT(played, 0);
}

}  // namespace
