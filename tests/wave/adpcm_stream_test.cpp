// The ADPCM and G.72x codings of the WAVE plug-in from end to end: files made
// by Debian's encoders and by the test-side encoders play their source back
// (signal-to-noise, pitch, length), seek to the right sample, refuse what
// their set-ups refuse, and the corpus files of these codings play.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>

#include "fixtures/adpcm_encoders.h"
#include "fixtures/sample_encoders.h"
#include "fixtures/wave_file.h"
#include "g72x.h"
#include "host/stream.h"
#include "support/audio.h"
#include "support/corpus.h"
#include "support/run.h"
#include "support/test_paths.h"
#include "wave_plugin.h"

namespace {

using zb::fixtures::Bytes;
using zb::fixtures::put_le;
using zb::fixtures::read_file;
using zb::fixtures::WaveFormat;
using zb::test::play;
using zb::test::Played;
using zb::test::scratch_file;
using zb::test::snr_db;
using zb::test::wave;

// Runs a Debian tool; fails the test when it does not succeed.
void tool(const std::vector<std::string> &arguments)
{
    zb::test::RunResult result = zb::test::run(arguments);
    ASSERT_EQ(result.exit_code, 0) << arguments[0] << ": " << result.out;
}

// A sine from ffmpeg's generator, as 16-bit PCM and in `codec`.
struct Encoded {
    std::string source;  // 16-bit PCM WAVE
    std::string coded;
};

Encoded ffmpeg_tone(const std::string &name, int hz, int rate, int channels, const std::vector<std::string> &codec)
{
    std::string dir = zb::test::scratch_dir();
    std::string input = "sine=frequency=" + std::to_string(hz) + ":sample_rate=" + std::to_string(rate) + ":duration=3";
    Encoded files{dir + "/" + name + ".pcm.wav", dir + "/" + name};
    std::vector<std::string> common = {"/usr/bin/ffmpeg", "-v", "error", "-y",  "-f",
                                       "lavfi",           "-i", input,   "-ac", std::to_string(channels)};
    std::vector<std::string> pcm = common;
    pcm.insert(pcm.end(), {"-c:a", "pcm_s16le", files.source});
    tool(pcm);
    std::vector<std::string> coded = common;
    coded.insert(coded.end(), codec.begin(), codec.end());
    coded.push_back(files.coded);
    tool(coded);
    return files;
}

std::vector<int16_t> pcm_samples(const std::string &path, uint32_t &channels)
{
    zb::test::Wav wav;
    EXPECT_TRUE(zb::test::read_wav(path, wav)) << path;
    channels = wav.channels;
    return wav.samples;
}

// What every coding must do: its tone at its pitch, as long as it says, close
// to the source. `hz` per channel.
void expect_plays_source(const Played &played, const std::vector<int16_t> &source, uint32_t channels,
                         const std::vector<double> &hz, double min_snr_db)
{
    ASSERT_TRUE(played.opened);
    ASSERT_EQ(played.channels, channels);
    EXPECT_NEAR(static_cast<double>(played.frames()), uint64_t{played.play_time_ms} * played.rate / 1000.0,
                played.rate / 1000.0 + 1)
        << "frames decoded match the play time";
    for (uint32_t c = 0; c < channels; ++c) {
        std::vector<double> decoded = zb::test::channel(played.samples, channels, c);
        std::vector<double> original = zb::test::channel(source, channels, c);
        EXPECT_NEAR(zb::test::dominant_frequency(decoded, played.rate), hz[c % hz.size()], 1.0) << "channel " << c;
        EXPECT_GT(snr_db(original, decoded), min_snr_db) << "channel " << c;
    }
}

TEST(AdpcmStream, FfmpegImaAndMsAdpcm)
{
    struct Case {
        const char *codec;
        int channels;
    };
    // 4-bit codes: held to 4.5 dB a bit, as the fixture G.72x codings are.
    constexpr double kMinSnrDb = 4.5 * 4;
    for (const Case &c :
         {Case{"adpcm_ima_wav", 2}, Case{"adpcm_ima_wav", 1}, Case{"adpcm_ms", 2}, Case{"adpcm_ms", 1}}) {
        SCOPED_TRACE(std::string(c.codec) + " " + std::to_string(c.channels) + " channels");
        Encoded files = ffmpeg_tone(std::string(c.codec) + ".wav", 1000, 44100, c.channels, {"-c:a", c.codec});
        uint32_t channels = 0;
        std::vector<int16_t> source = pcm_samples(files.source, channels);
        expect_plays_source(play(wave(), files.coded), source, channels, {1000}, kMinSnrDb);
    }
}

TEST(AdpcmStream, SoxImaAndMsAdpcm)
{
    std::string dir = zb::test::scratch_dir();
    std::string source_path =
        scratch_file("source.wav", zb::fixtures::wave_pcm16(zb::fixtures::sine(440, 22050, 3 * 22050), 1, 22050));
    std::vector<int16_t> source = zb::fixtures::sine(440, 22050, 3 * 22050);
    for (const char *encoding : {"ima-adpcm", "ms-adpcm"}) {
        SCOPED_TRACE(encoding);
        std::string coded = dir + "/" + encoding + ".wav";
        tool({"/usr/bin/sox", source_path, "-e", encoding, coded});
        expect_plays_source(play(wave(), coded), source, 1, {440}, 4.5 * 4);  // 4-bit codes, as above
    }
}

// Stereo with a different tone per channel, so that swapped or mixed
// channels show; 3-bit IMA and 5-bit G.723 have no Debian encoder.
struct FixtureSource {
    static constexpr uint32_t kRate = 8000;
    std::vector<int16_t> stereo = zb::fixtures::interleave(zb::fixtures::sine(440, kRate, 3 * kRate, 0.4),
                                                           zb::fixtures::sine(650, kRate, 3 * kRate, 0.4));
    std::vector<int16_t> mono = zb::fixtures::sine(440, kRate, 3 * kRate, 0.4);
};

// The IMA and Microsoft codings are exact: the encoder carries the decoder's
// state, so its own reconstruction is what the decoder must give back,
// sample for sample.
TEST(AdpcmStream, FixtureEncodedBlockCodingsDecodeExactly)
{
    FixtureSource s;
    const uint32_t rate = FixtureSource::kRate;
    struct Case {
        const char *what;
        std::function<Bytes(std::vector<int16_t> *)> encode;
    };
    const Case cases[] = {
        {"IMA 4-bit", [&](auto *decoded) { return zb::fixtures::ima_adpcm_wav(s.stereo, rate, 2, 4, 505, decoded); }},
        {"IMA 3-bit", [&](auto *decoded) { return zb::fixtures::ima_adpcm_wav(s.stereo, rate, 2, 3, 257, decoded); }},
        {"MS ADPCM", [&](auto *decoded) { return zb::fixtures::ms_adpcm_wav(s.stereo, rate, 2, 512, decoded); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int16_t> reconstruction;
        Played played = play(wave(), scratch_file("coded.wav", c.encode(&reconstruction)));
        ASSERT_TRUE(played.opened);
        ASSERT_EQ(reconstruction.size(), s.stereo.size());
        EXPECT_EQ(played.samples, reconstruction);
        EXPECT_NEAR(zb::test::dominant_frequency(zb::test::channel(played.samples, 2, 1), rate), 650, 1.0);
    }
}

// The G.72x fixture encoder picks its codes with the plug-in's own sample
// decoder, so its reconstruction would restate the decoder: these are held
// to the coding's quality instead. An adaptive quantiser of b bits gains
// about 6 dB a bit on a steady tone; the floors allow 4.5 dB a bit.
TEST(AdpcmStream, FixtureEncodedG72xCodings)
{
    FixtureSource s;
    const uint32_t rate = FixtureSource::kRate;
    struct Case {
        const char *what;
        Bytes file;
        uint32_t channels;
        uint32_t bits;
    };
    const Case cases[] = {
        {"G.721", zb::fixtures::g72x_wav(s.stereo, rate, 2, 4, 3), 2, 4},
        {"G.723 2-bit", zb::fixtures::g72x_wav(s.mono, rate, 1, 2), 1, 2},
        {"G.723 3-bit with aux bytes", zb::fixtures::g72x_wav(s.stereo, rate, 2, 3, 5), 2, 3},
        {"G.723 5-bit", zb::fixtures::g72x_wav(s.stereo, rate, 2, 5), 2, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Played played = play(wave(), scratch_file("coded.wav", c.file));
        expect_plays_source(played, c.channels == 2 ? s.stereo : s.mono, c.channels, {440, 650}, 4.5 * c.bits);
    }
}

TEST(AdpcmStream, FfmpegG726AsG721AndG723)
{
    // ffmpeg's G.726 streams at 16, 24 and 32 kbit/s carry 2-, 3- and 4-bit
    // codes packed as these blocks are. Its 40 kbit/s stream does not follow
    // the 5-bit decoder's arithmetic (see FixtureEncodedCodings).
    struct Case {
        int kbits;
        uint32_t bits;
    };
    for (const Case &c : {Case{16, 2}, Case{24, 3}, Case{32, 4}}) {
        SCOPED_TRACE(std::to_string(c.kbits) + " kbit/s");
        Encoded files = ffmpeg_tone("g726.raw", 1000, 8000, 1,
                                    {"-c:a", "g726", "-b:a", std::to_string(c.kbits) + "k", "-f", "g726"});
        std::string coded =
            scratch_file("g726.wav", zb::fixtures::g72x_wav_from_packed(read_file(files.coded), 8000, 1, c.bits));
        uint32_t channels = 0;
        std::vector<int16_t> source = pcm_samples(files.source, channels);
        expect_plays_source(play(wave(), coded), source, 1, {1000}, 4.5 * c.bits);  // as the fixture codings
    }
}

// Block codings restart exactly at any block: after a seek to `seconds`
// the plug-in plays the whole stream from the start of a block, at or
// before the second asked and less than a block before it.
void expect_lands_at_or_before(const std::string &path, uint32_t seconds, uint32_t samples_per_block)
{
    Played whole = play(wave(), path);
    Played sought = play(wave(), path, seconds);
    ASSERT_EQ(sought.seek_result, static_cast<int32_t>(seconds));
    const auto target = static_cast<int64_t>(seconds) * whole.rate;
    ASSERT_LE(sought.frames(), whole.frames());
    const size_t landing = whole.frames() - sought.frames();
    EXPECT_LE(static_cast<int64_t>(landing), target) << "landed after the second asked";
    EXPECT_LT(target - static_cast<int64_t>(landing), samples_per_block) << "landed more than a block early";
    EXPECT_EQ(landing % samples_per_block, 0u);
    EXPECT_TRUE(std::equal(sought.samples.begin(), sought.samples.end(),
                           whole.samples.begin() + static_cast<ptrdiff_t>(landing * whole.channels)));
}

// Fault: a seek went to the block nearest the second asked, up to half a
// block after it, so the start of that second was skipped, and a second
// that starts in the last half of the last block was past the end (a file
// of 30.002 s played nothing at 30 s, though frames were left).
TEST(AdpcmStream, SeekLandsOnTheBlockThatHoldsTheSecond)
{
    const uint32_t rate = 11025;
    std::vector<int16_t> stereo =
        zb::fixtures::interleave(zb::fixtures::sine(300, rate, 4 * rate), zb::fixtures::sine(500, rate, 4 * rate));
    const Bytes ima = zb::fixtures::ima_adpcm_wav(stereo, rate, 2, 4, 1017);
    const Bytes ima3 = zb::fixtures::ima_adpcm_wav(stereo, rate, 2, 3, 1025);
    const Bytes ms = zb::fixtures::ms_adpcm_wav(stereo, rate, 2, 1024);
    const uint32_t ms_block = zb::fixtures::ms_samples_per_block(2, 1024);  // 1013
    // 1 s is 21.83 blocks of 505 into a file of 21.92 blocks.
    const Bytes ima_last = zb::fixtures::ima_adpcm_wav(zb::fixtures::sine(700, rate, rate + 44), rate, 1, 4, 505);
    const struct {
        const char *what;
        const Bytes &file;
        uint32_t seconds, samples_per_block;
    } cases[] = {
        {"IMA, 2 s in block 21.7", ima, 2, 1017},         {"IMA, 3 s in block 32.5", ima, 3, 1017},
        {"IMA 3-bit, 1 s in block 10.8", ima3, 1, 1025},  {"MS ADPCM, 2 s in block 21.8", ms, 2, ms_block},
        {"MS ADPCM, 3 s in block 32.7", ms, 3, ms_block}, {"IMA, 1 s in the last block", ima_last, 1, 505},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        expect_lands_at_or_before(scratch_file("seek.wav", c.file), c.seconds, c.samples_per_block);
    }
}

// The corpus's Microsoft ADPCM file of 4084 frames a block started 1,720
// frames after 12 s.
TEST(AdpcmStream, CorpusSeekLandsOnTheBlockThatHoldsTheSecond)
{
    std::string path = zb::test::corpus_dir() + "/wav/tinytag_msadpcm_mono.wav";
    ZB_REQUIRE_CORPUS_FILE(path);
    expect_lands_at_or_before(path, 12, 4084);
}

// The samples of `codes` (one list per channel) decoded from fresh states.
std::vector<int16_t> g72x_reference(g72x_decoder decode, const std::vector<std::vector<int>> &codes)
{
    std::vector<g72x_state> states(codes.size());
    for (g72x_state &state : states)
        g72x_init_state(&state);
    std::vector<int16_t> out;
    for (size_t frame = 0; frame < codes[0].size(); ++frame)
        for (size_t c = 0; c < codes.size(); ++c)
            out.push_back(decode(codes[c][frame], &states[c]));
    return out;
}

TEST(AdpcmStream, G72xCodesRunMostSignificantBitFirst)
{
    // Stereo G.721 behind 2 aux bytes: the first code byte 0x7E is left 7,
    // right 14. Mono 3-bit codes 101 110 01|1: the third takes the lowest
    // two bits of byte 0 as its high bits.
    struct Case {
        const char *what;
        uint32_t channels, bits;
        uint16_t aux_size;
        Bytes codes;  // the first code bytes of the block
        g72x_decoder decode;
        std::vector<std::vector<int>> expected_codes;
    };
    const Case cases[] = {
        {"G.721 stereo", 2, 4, 2, {0x7E, 0x30}, g72x_decode_g721, {{7, 3}, {14, 0}}},
        {"G.723 3-bit", 1, 3, 0, {0xB9, 0x80}, g72x_decode_g723_24, {{5, 6, 3, 0}}},
        {"G.723 5-bit", 1, 5, 0, {0x8C, 0x40}, g72x_decode_g723_40, {{17, 17, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes block(c.aux_size + c.channels * 16 * c.bits, 0);
        std::copy(c.codes.begin(), c.codes.end(), block.begin() + c.aux_size);
        WaveFormat format{static_cast<uint16_t>(c.bits == 4 ? 0x0040 : 0x0014),
                          static_cast<uint16_t>(c.channels),
                          8000,
                          static_cast<uint16_t>(block.size()),
                          static_cast<uint16_t>(c.bits),
                          {}};
        put_le(format.extra, 2, 2);
        put_le(format.extra, c.aux_size, 2);
        Played played = play(wave(), scratch_file("codes.wav", zb::fixtures::wave_file(format, block)));
        ASSERT_EQ(played.frames(), 128u);
        std::vector<int16_t> expected = g72x_reference(c.decode, c.expected_codes);
        EXPECT_EQ(std::vector<int16_t>(played.samples.begin(), played.samples.begin() + expected.size()), expected);
    }
}

TEST(AdpcmStream, G72xSeekKeepsTheState)
{
    // A seek moves to a block and decodes on from the state the slices
    // before it left; nothing is reset.
    const uint32_t rate = 8000;
    Bytes file = zb::fixtures::g72x_wav(zb::fixtures::sine(440, rate, 4 * rate, 0.4), rate, 1, 4);
    zb::host::Stream stream(wave());
    std::string error;
    ASSERT_TRUE(stream.open(scratch_file("g721.wav", file), 1, error)) << error;
    std::vector<int16_t> first_slice;
    std::vector<int16_t> after_seek;
    int32_t first_frames = stream.decode(first_slice);
    ASSERT_GT(first_frames, 0);
    ASSERT_EQ(stream.seek(3), 3);
    while (stream.decode(after_seek) > 0) {
    }
    stream.close();

    // The codes, high nibble first, of the "data" chunk at the file's end.
    std::vector<int> codes;
    for (auto byte = file.end() - 4 * rate / 2; byte != file.end(); ++byte) {
        codes.push_back(*byte >> 4);
        codes.push_back(*byte & 15);
    }
    const size_t sought = 3 * rate / 128 * 128;  // the start of the block that holds 3 s, 187.5 blocks in
    g72x_state state;
    g72x_init_state(&state);
    for (int32_t i = 0; i < first_frames; ++i)
        g72x_decode_g721(codes[i], &state);
    std::vector<int16_t> expected;
    for (size_t i = sought; i < codes.size(); ++i)
        expected.push_back(g72x_decode_g721(codes[i], &state));
    EXPECT_EQ(after_seek, expected);

    std::vector<int> rest(codes.begin() + sought, codes.end());
    EXPECT_NE(after_seek, g72x_reference(g72x_decode_g721, {rest})) << "a fresh state gives other samples";
}

TEST(AdpcmStream, G72xSetUpChecksTheChunk)
{
    std::vector<int16_t> source = zb::fixtures::sine(440, 8000, 8000, 0.4);
    Bytes good = zb::fixtures::g72x_wav(source, 8000, 1, 3);
    Played played = play(wave(), scratch_file("good.wav", good));
    ASSERT_TRUE(played.opened);

    // Byte 20 holds the format tag, 34 the bits per sample, 36 the extra
    // size and 38 the aux size of the fixture's chunk.
    auto patched = [&](size_t at, uint16_t value) {
        Bytes file = good;
        file[at] = static_cast<uint8_t>(value);
        file[at + 1] = static_cast<uint8_t>(value >> 8);
        return file;
    };
    EXPECT_FALSE(play(wave(), scratch_file("tag40.wav", patched(20, 0x0040))).opened) << "G.721 with 3-bit codes";
    Bytes four_bits = zb::fixtures::g72x_wav(source, 8000, 1, 4);
    four_bits[20] = 0x14;
    EXPECT_FALSE(play(wave(), scratch_file("tag14.wav", four_bits)).opened) << "G.723 with 4-bit codes";
    EXPECT_FALSE(play(wave(), scratch_file("bits6.wav", patched(34, 6))).opened) << "6-bit codes";

    WaveFormat plain{0x0014, 1, 8000, 48, 3, {}};
    EXPECT_FALSE(play(wave(), scratch_file("fmt16.wav", zb::fixtures::wave_file(plain, Bytes(480, 0)))).opened)
        << "a 16-byte chunk has no aux size";

    // The file's block size is ignored: the coding fixes it.
    EXPECT_EQ(play(wave(), scratch_file("align.wav", patched(32, 7))).samples, played.samples);
}

TEST(AdpcmStream, G72xBlockAlignAbove65535IsRefused)
{
    // Was: aux size + code bytes was computed in 16 bits and wrapped to a
    // small block size that the aux skip then read far beyond.
    WaveFormat format{0x0014, 2, 8000, 0, 5, {}};
    put_le(format.extra, 2, 2);
    put_le(format.extra, 65535 - 160 + 1, 2);
    EXPECT_FALSE(play(wave(), scratch_file("wrap.wav", zb::fixtures::wave_file(format, Bytes(64, 0)))).opened);

    // The largest block that fits plays.
    format.extra.clear();
    put_le(format.extra, 2, 2);
    put_le(format.extra, 65535 - 160, 2);
    Played played = play(wave(), scratch_file("largest.wav", zb::fixtures::wave_file(format, Bytes(65535, 0))));
    ASSERT_TRUE(played.opened);
    EXPECT_EQ(played.frames(), 128u);
}

TEST(AdpcmStream, ZbplayPlaysEveryCodingForItsPlayTime)
{
    std::string dir = zb::test::scratch_dir();
    std::vector<int16_t> source = zb::fixtures::sine(440, 8000, 2 * 8000, 0.4);
    struct Case {
        const char *name;
        Bytes file;
    };
    const Case cases[] = {
        {"ima4.wav", zb::fixtures::ima_adpcm_wav(source, 8000, 1, 4, 505)},
        {"ima3.wav", zb::fixtures::ima_adpcm_wav(source, 8000, 1, 3, 257)},
        {"ms.wav", zb::fixtures::ms_adpcm_wav(source, 8000, 1, 256)},
        {"g721.wav", zb::fixtures::g72x_wav(source, 8000, 1, 4)},
        {"g723_16.wav", zb::fixtures::g72x_wav(source, 8000, 1, 2)},
        {"g723_24.wav", zb::fixtures::g72x_wav(source, 8000, 1, 3)},
        {"g723_40.wav", zb::fixtures::g72x_wav(source, 8000, 1, 5)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string input = scratch_file(c.name, c.file);
        std::string output = dir + "/out.wav";
        zb::test::RunResult result = zb::test::run({zb::test::zbplay(), input, "-o", output});
        ASSERT_EQ(result.exit_code, 0) << result.out;
        unsigned minutes = 0, seconds = 0, ms = 0;
        size_t at = result.out.find("play time:");
        ASSERT_NE(at, std::string::npos) << result.out;
        ASSERT_EQ(sscanf(result.out.c_str() + at, "play time: %u:%u.%u", &minutes, &seconds, &ms), 3) << result.out;
        zb::test::Wav wav;
        ASSERT_TRUE(zb::test::read_wav(output, wav));
        double played_ms = (minutes * 60 + seconds) * 1000.0 + ms;
        EXPECT_NEAR(wav.frames() * 1000.0 / wav.rate, played_ms, 1.0);
        EXPECT_NEAR(zb::test::dominant_frequency(zb::test::channel(wav.samples, wav.channels, 0), wav.rate), 440, 1.0);
    }
}

TEST(AdpcmStream, CorpusFilesPlay)
{
    // Real files of these codings, both nearly silent: they play for their
    // play time, and their silent stretches decode to silence (the sanitizer
    // build watches every read).
    struct Case {
        const char *name;
        size_t silent_frames;  // from the start
        int16_t loudest;       // over the whole file
    };
    // The IMA file's first block has zero headers and codes; the MS
    // file has zero codes throughout and header samples of 0 and -1.
    for (const Case &c : {Case{"mm_dvi_adpcm_stereo.wav", 1017, 200}, Case{"tinytag_msadpcm_mono.wav", 0, 1}}) {
        SCOPED_TRACE(c.name);
        std::string path = zb::test::corpus_dir() + "/wav/" + c.name;
        ZB_REQUIRE_CORPUS_FILE(path);
        Played played = play(wave(), path);
        ASSERT_TRUE(played.opened);
        EXPECT_NEAR(static_cast<double>(played.frames()), uint64_t{played.play_time_ms} * played.rate / 1000.0,
                    played.rate / 1000.0 + 1);
        ASSERT_GT(played.frames(), c.silent_frames);
        EXPECT_TRUE(std::all_of(played.samples.begin(), played.samples.begin() + c.silent_frames * played.channels,
                                [](int16_t sample) { return sample == 0; }));
        EXPECT_LE(*std::max_element(played.samples.begin(), played.samples.end()), c.loudest);
        EXPECT_GE(*std::min_element(played.samples.begin(), played.samples.end()), -c.loudest);
    }
}

}  // namespace
