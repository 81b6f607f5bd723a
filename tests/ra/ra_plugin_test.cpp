// ZB_RA through the host library and zbplay: recognition, what open
// reports, the three codecs on files made by ffmpeg or built here, the
// slices, refused files and failures without leaks, and the corpus.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <random>

#include "fixtures/ra_file.h"
#include "host/stream.h"
#include "platform/testing.h"
#include "ra_sound.h"
#include "support/audio.h"
#include "support/corpus.h"
#include "support/plugin_stream.h"
#include "support/run.h"
#include "support/test_paths.h"

namespace {

namespace hooks = zb::platform::testing;
namespace rafile = zb::fixtures::ra;
using zb::fixtures::Bytes;
using zb::test::play;
using zb::test::Played;
using zb::test::scratch_file;

// The frequency given to ffmpeg, and the base from which channel_tone_hz derives the tone of each
// channel.
constexpr double kToneHz = 1000;
// A peak of 4096 divided by the square root of two is about 2896. Decoded mono sound must come
// within 10 percent of that for 14.4 and within 5 percent for AC-3.
constexpr double kToneRms = 32768.0 / 8 / 1.4142135623730951;  // ffmpeg's sine, one channel
constexpr uint32_t kToneSeconds = 3;

const zb::host::Plugin &ra() { return zb::test::built_plugin("ZB_RA.zbplug"); }

// ffmpeg's 14.4 encoding of the tone, made once.
const Bytes &ffmpeg_144()
{
    // The static local runs ffmpeg at the first call only, and later calls share the same bytes,
    // so a test that alters them must work on a copy. An empty result would be kept as well, which
    // is why Plays14_4InEveryHeader checks for it first.
    static const Bytes file = rafile::ffmpeg_realmedia("real_144", kToneHz, 8000, 1, kToneSeconds);
    return file;
}

Bytes random_bytes(uint32_t seed, size_t count)
{
    // The standard fixes the sequence mt19937 gives for a seed, so the same seed yields the same
    // bytes on every platform and a failure can be repeated.
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (uint8_t &b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

// Builds a version-4 header for a bare file or a RealMedia stream. The codec is chosen by the
// FourCC alone, so a test can pair it with a frame size or rate that does not belong to it.
rafile::StreamHeader v4(const std::string &fourcc, uint32_t frame_size, uint32_t rate = 8000, uint32_t channels = 1)
{
    return {.version = 4, .channels = channels, .frame_size = frame_size, .rate = rate, .fourcc = fourcc};
}

class RaPlugin : public ::testing::Test {
protected:
    // Asks for the plug-in ahead of the test body, before the body counts allocations or sets up a
    // failure.
    void SetUp() override { ra(); }
    // A failed ASSERT returns from the body at once, so the hooks are reset here, where it happens
    // on every way out.
    void TearDown() override { hooks::reset(); }
};

TEST_F(RaPlugin, RecognisesByExtensionAlone)
{
    // The content is a playable 14.4 file under every name, so an answer of 0 can only come from
    // the name.
    Bytes realmedia = rafile::ra144_realmedia_from(ffmpeg_144());
    // Only the last extension counts, in either case of letters: "x.ra.wav" is a wav, "ra" has no
    // dot, and the dot in "dir.rm/file" belongs to the directory.
    struct Case {
        const char *name;
        uint32_t answer;
    } const cases[] = {{"x.ra", 1}, {"x.RAM", 1}, {"x.Rm", 1},        {"x.wav", 0},
                       {"ra", 0},   {"x.rmx", 0}, {"dir.rm/file", 0}, {"x.ra.wav", 0}};
    for (const Case &c : cases)
        EXPECT_EQ(zb::test::test_answer(ra(), c.name, realmedia), c.answer) << c.name;
    // With neither a name nor data the answer must be 0, without a null pointer being read.
    EXPECT_EQ(ra().iface->TestPlayer(ra().iface, nullptr, nullptr, 0, 0), 0u);
}

TEST_F(RaPlugin, OpensOnlyByPath)
{
    std::string path = scratch_file("x.ra", rafile::ra144_bare_from(ffmpeg_144()));
    zb::host::Stream stream(ra());
    std::string error;
    // The file plays when it is opened with 1, as in the other tests, so the mode 2 is what gets
    // it refused. A refused open must leave no pointers in the block.
    EXPECT_FALSE(stream.open(path, 2, error));
    EXPECT_EQ(stream.block().plugin_data, nullptr);
    EXPECT_EQ(stream.block().pcm_buffer, nullptr);
}

TEST_F(RaPlugin, OpenFillsTheBlock)
{
    zb::host::Stream stream(ra());
    std::string error;
    ASSERT_TRUE(stream.open(scratch_file("x.rm", rafile::ra144_realmedia_from(ffmpeg_144())), 1, error));
    const Zumbra &b = stream.block();
    EXPECT_EQ(b.frequency, 8000u);
    EXPECT_EQ(b.channel_count, 1u);
    EXPECT_EQ(b.bytes_per_sample, 2u);
    EXPECT_EQ(b.play_time_ms, 0u);
    EXPECT_EQ(b.bitrate_kbps, 0u);
    EXPECT_EQ(b.stereo_mix, 25u);
    EXPECT_EQ(b.interleaved, 1u);
    EXPECT_EQ(b.subsong, 0u);
    // Interleaved sound puts the right channel one sample after the left. The pointer is set this
    // way for a mono file too.
    EXPECT_EQ(b.pcm_right, b.pcm_buffer + 1);
    EXPECT_STREQ(b.title, "");
    EXPECT_STREQ(b.comment, "");
}

// ffmpeg writes 14.4 as a version-4 header with the FourCC "lpcJ" and a
// frame size of 0; the same frames are also played behind a version-3 header
// in both containers.
TEST_F(RaPlugin, Plays14_4InEveryHeader)
{
    ASSERT_FALSE(ffmpeg_144().empty()) << "ffmpeg made no 14.4 file";
    // Each packet payload counts as one 14.4 frame of 160 samples, so three seconds at 8000 Hz,
    // 24000 samples, take 150 frames. The two rebuilt files carry the same frames and must give
    // the same length.
    size_t frames_encoded = rafile::packet_payloads(ffmpeg_144()).size();
    struct Case {
        const char *name;
        Bytes file;
    } const cases[] = {
        {"ffmpeg.rm", ffmpeg_144()},
        {"tone.ra", rafile::ra144_bare_from(ffmpeg_144())},
        {"tone.rm", rafile::ra144_realmedia_from(ffmpeg_144())},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Played played = play(ra(), scratch_file(c.name, c.file));
        ASSERT_TRUE(played.opened);
        EXPECT_EQ(played.rate, 8000u);
        EXPECT_EQ(played.channels, 1u);
        EXPECT_EQ(played.frames(), frames_encoded * 160);
        EXPECT_NEAR(static_cast<double>(played.frames()), 8000.0 * kToneSeconds, 160) << "within one frame";
        // A full slice is 72 frames: 72 * 160 = 11520 samples.
        EXPECT_EQ(played.slices.front(), 11520);
        std::vector<double> decoded(played.samples.begin(), played.samples.end());
        EXPECT_NEAR(zb::test::dominant_frequency(decoded, 8000), kToneHz, kToneHz * 0.005);
        // The codec's delay is searched up to 400 samples, and the first 800 are left out of the
        // measure while the decoder settles.
        EXPECT_GT(zb::test::tone_snr_db(decoded, kToneHz, 8000, 400, 800), 20.0);
        EXPECT_NEAR(zb::test::rms(decoded), kToneRms, kToneRms * 0.1);
    }
}

TEST_F(RaPlugin, PlaysAc3AtBothRatesInEveryLayout)
{
    // The third number is the channel count the plug-in must report: one and two channels stay as
    // they are, and six come out as two.
    struct Case {
        uint32_t rate, channels, reported;
    } const cases[] = {{48000, 1, 1}, {48000, 2, 2}, {44100, 1, 1}, {44100, 2, 2}, {44100, 6, 2}, {32000, 2, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels");
        Bytes file = rafile::ffmpeg_realmedia("ac3", kToneHz, c.rate, c.channels, kToneSeconds);
        ASSERT_FALSE(file.empty()) << "ffmpeg made no AC-3 file";
        Played played = play(ra(), scratch_file("tone.rm", file));
        ASSERT_TRUE(played.opened);
        EXPECT_EQ(played.rate, c.rate);
        ASSERT_EQ(played.channels, c.reported);
        // Every frame plays: none is split, none is dropped.
        EXPECT_EQ(played.frames(), rafile::packet_payloads(file).size() * 1536);
        // Each channel its own tone; of the six mixed down to two, the front
        // pair's are the strongest.
        zb::test::expect_channel_tones(played.samples, played.channels, c.rate, kToneHz);
        // The mixed-down case skips this loop, because its two channels are blends and have no
        // single source tone to be measured against.
        for (uint32_t channel = 0; channel < played.channels && c.channels == c.reported; ++channel) {
            std::vector<double> decoded = zb::test::channel(played.samples, played.channels, channel);
            // An AC-3 frame holds 1536 samples, and three seconds are not a whole number of frames
            // (144000 / 1536 = 93.75 at 48000 Hz). Cutting to the tone's length keeps the padding
            // of the last frame out of the noise.
            decoded.resize(c.rate * kToneSeconds);
            double tone = zb::fixtures::channel_tone_hz(kToneHz, channel);
            double snr = zb::test::tone_snr_db(decoded, tone, c.rate, 1600, 0);
            EXPECT_GT(snr, 50.0);
            // kToneRms describes ffmpeg's one-channel tone, so the level is compared for mono
            // files only.
            if (c.channels == 1) {
                EXPECT_NEAR(zb::test::rms(decoded), kToneRms, kToneRms * 0.05);
            }
        }
    }
}

// Fault: AC-3 frames were taken at the header's fixed size; in a bare file
// a slice ends inside a frame, whose bytes must start the next slice.
TEST_F(RaPlugin, ABareAc3FilePlaysEveryFrameAcrossSlices)
{
    // One second at 44100 Hz is about 29 frames, so the check for more than 20 shows that the
    // payloads were really found before anything is measured against them.
    Bytes rm = rafile::ffmpeg_realmedia("ac3", kToneHz, 44100, 2, 1);
    std::vector<Bytes> frames = rafile::packet_payloads(rm);
    ASSERT_GT(frames.size(), 20u);
    // AC-3 frames are made of 16-bit words and have even lengths, so the header's 835 fits none of
    // them. Joined without packet borders, the frames can only be told apart by their own headers.
    Played played =
        play(ra(), scratch_file("x.ra", rafile::bare_file(v4("dnet", 835, 44100, 2), rafile::joined(frames))));
    ASSERT_TRUE(played.opened);
    EXPECT_EQ(played.frames(), frames.size() * 1536);
    zb::test::expect_channel_tones(played.samples, 2, 44100, kToneHz);
}

TEST_F(RaPlugin, Plays28_8FromBothContainers)
{
    // No encoder is at hand: random frames are valid 28.8 frames.
    Bytes frames = random_bytes(288, 100 * 38);
    rafile::RealMedia rm;
    rm.streams = {{.number = 0, .type_specific = rafile::stream_header(v4("28_8", 38))}};
    // Packets of 12 frames do not divide 100 evenly: eight are full and the ninth holds four
    // frames.
    rm.packets = rafile::packets_of(frames, 12 * 38);
    for (const Bytes &file : {rafile::bare_file(v4("28_8", 38), frames), rafile::realmedia_file(rm)}) {
        Played played = play(ra(), scratch_file("x.ra", file));
        ASSERT_TRUE(played.opened);
        EXPECT_EQ(played.rate, 8000u);
        EXPECT_EQ(played.channels, 1u);
        // 100 frames make one slice of 72 frames and a last one of 28, that is 11520 and 4480
        // samples, whichever container they came in.
        EXPECT_EQ(played.slices, (std::vector<int32_t>{11520, 28 * 160}));
        // Random frames have no source to compare with, so the test only asks that the sound is
        // not silence.
        EXPECT_GT(zb::test::rms(std::vector<double>(played.samples.begin(), played.samples.end())), 10.0);
    }
}

// Fault: a partly filled last slice was decoded whole, its zeros included.
TEST_F(RaPlugin, ACutLastSliceGivesTheWholeFramesThatArrived)
{
    Bytes frames = rafile::joined(rafile::packet_payloads(ffmpeg_144()));
    ASSERT_GE(frames.size(), 82u * 20 + 7);
    // 82 whole frames of 20 bytes and 7 bytes of the next. The first slice takes 72 frames, the
    // second gives the other 10 (1600 samples), and the 7 bytes must add nothing.
    frames.resize(82 * 20 + 7);
    Played played = play(ra(), scratch_file("x.ra", rafile::bare_file({}, frames)));
    EXPECT_EQ(played.slices, (std::vector<int32_t>{11520, 1600}));
}

// Faults: a channel count of 0 divided by zero; a frame size that is not
// the codec's had the 28.8 reordering write past its buffer.
TEST_F(RaPlugin, RefusesStreamsItsCodecsCannotHaveWithoutLeaks)
{
    Bytes data = random_bytes(1, 3000);
    rafile::RealMedia no_data;
    no_data.streams = {{.number = 0, .type_specific = rafile::stream_header({})}};
    Bytes without_data = rafile::realmedia_file(no_data);
    // Without packets the "DATA" chunk is the last thing in the file, so shortening the file
    // removes it and leaves the headers before it whole.
    without_data.resize(without_data.size() - 18);  // the "DATA" chunk
    without_data[17] = 1;                           // and the header count says so
    struct Case {
        const char *what;
        Bytes file;
    } const cases[] = {
        {"no channels", rafile::bare_file({.channels = 0}, data)},
        {"14.4 frames of 19 bytes", rafile::bare_file({.frame_size = 19}, data)},
        {"28.8 frames of 37 bytes", rafile::bare_file(v4("28_8", 37), data)},
        {"28.8 at 0 Hz", rafile::bare_file(v4("28_8", 38, 0), data)},
        {"AC-3 frames of 100 bytes", rafile::bare_file(v4("dnet", 100, 48000, 2), data)},
        {"AC-3 frames of 4000 bytes", rafile::bare_file(v4("dnet", 4000, 48000, 2), data)},
        {"another codec", rafile::bare_file(v4("cook", 600, 44100, 2), data)},
        {"no DATA chunk", without_data},
        {"empty", {}},
        {"junk", data},
    };
    for (const Case &c : cases) {
        // Counted anew for each case, so that a leak is reported under the file that caused it.
        // The result of play is a temporary and is gone before the second count.
        size_t before = hooks::outstanding_allocations();
        EXPECT_FALSE(play(ra(), scratch_file("x.ra", c.file)).opened) << c.what;
        EXPECT_EQ(hooks::outstanding_allocations(), before) << c.what;
    }
}

TEST_F(RaPlugin, EveryFailureIsCleanedUp)
{
    // One file for each container and for two of the codecs, so that the failures run through
    // different ways of opening.
    std::string paths[] = {scratch_file("a.ra", rafile::ra144_bare_from(ffmpeg_144())),
                           scratch_file("b.rm", rafile::ffmpeg_realmedia("ac3", kToneHz, 48000, 2, 0.2))};
    for (const std::string &path : paths) {
        SCOPED_TRACE(path);
        size_t before = hooks::outstanding_allocations();
        bool opened = false;
        // Moves the failing allocation one further on each try until open gets through, so each
        // allocation open makes fails once. Open has to succeed by the eleventh try, or the check
        // after the loop fails.
        for (size_t nth = 1; !opened && nth < 12; ++nth) {
            hooks::fail_allocation(nth);
            zb::host::Stream stream(ra());
            std::string error;
            opened = stream.open(path, 1, error);
            // Disarmed before the checks, whose own work must not meet the failure.
            hooks::fail_allocation(0);
            if (!opened) {
                EXPECT_EQ(stream.block().plugin_data, nullptr) << nth;
                EXPECT_EQ(stream.block().pcm_buffer, nullptr) << nth;
            }
            // Close is also called after a refused open and must cope with it. It comes before the
            // count because the stream itself lives until the end of the iteration.
            stream.close();
            EXPECT_EQ(hooks::outstanding_allocations(), before) << "allocation " << nth;
        }
        EXPECT_TRUE(opened);
        // Here the first open or the first read of the file fails, so the plug-in must refuse a
        // file it could otherwise play.
        for (auto op : {hooks::FileOp::Open, hooks::FileOp::Read}) {
            hooks::fail_file_operation(op, 1);
            EXPECT_FALSE(play(ra(), path).opened);
            hooks::fail_file_operation(op, 0);
            EXPECT_EQ(hooks::outstanding_allocations(), before);
        }
        // A read that fails while playing ends the stream.
        zb::host::Stream stream(ra());
        std::string error;
        ASSERT_TRUE(stream.open(path, 1, error));
        std::vector<int16_t> samples;
        hooks::fail_file_operation(hooks::FileOp::Read, 1);
        // The bound ends the test even if a decoder kept returning sound after the failed read.
        // What is decoded does not matter, only that closing afterwards frees everything.
        for (int i = 0; i < 1000 && stream.decode(samples) > 0; ++i) {
        }
        stream.close();
        EXPECT_EQ(hooks::outstanding_allocations(), before);
    }
}

// The undefined behaviour sanitizer by default prints "runtime error" and lets the program go on,
// so an exit code of 0 does not rule out a report and the output is searched as well.
void expect_clean(const zb::test::RunResult &result)
{
    EXPECT_EQ(result.out.find("Sanitizer"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("runtime error"), std::string::npos) << result.out;
}

TEST(RaEndToEnd, ZbplayPlays14_4AndAc3)
{
    struct Case {
        const char *name;
        Bytes file;
        uint32_t rate, channels;
    } const cases[] = {
        {"tone.ra", rafile::ra144_bare_from(ffmpeg_144()), 8000, 1},
        {"tone.rm", rafile::ffmpeg_realmedia("ac3", kToneHz, 44100, 2, kToneSeconds), 44100, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = scratch_file(c.name, c.file);
        zb::test::RunResult result = zb::test::run({zb::test::zbplay(), path, "-o", path + ".wav"});
        ASSERT_EQ(result.exit_code, 0) << result.out;
        expect_clean(result);
        // The output must name this plug-in, so a file played by another one does not pass.
        EXPECT_NE(result.out.find("ZB_RA.zbplug"), std::string::npos) << result.out;
        zb::test::Wav wav;
        ASSERT_TRUE(zb::test::read_wav(path + ".wav", wav));
        EXPECT_EQ(wav.rate, c.rate);
        ASSERT_EQ(wav.channels, c.channels);
        // The tolerance is one AC-3 frame, since the last frame is filled up past the end of the
        // tone.
        EXPECT_NEAR(static_cast<double>(wav.frames()), static_cast<double>(c.rate) * kToneSeconds, 1536);
        zb::test::expect_channel_tones(wav.samples, wav.channels, wav.rate, kToneHz);
    }
}

// What zbplay must do with a corpus file, read from the manifest's notes:
// refuse it (exit 4), or play it (exit 0) for `frames` sample frames (none:
// exit 8, no sound).
struct CorpusOutcome {
    // Stays false when the notes fit no rule. The corpus test then fails and asks for one, so a
    // new file cannot pass unexamined.
    bool known = false;
    bool plays = false;
    size_t frames = 0;
};

CorpusOutcome corpus_outcome(const std::string &notes, const Bytes &file)
{
    // Tested before the codec, because a file without audio data may name a codec too and still
    // has to end in silence.
    if (notes.find("no audio data") != std::string::npos)
        return {.known = true, .plays = true, .frames = 0};  // a whole header and nothing behind it
    if (notes.find("codec=dnet") != std::string::npos)       // one AC-3 frame per packet
        return {.known = true, .plays = true, .frames = rafile::packet_payloads(file).size() * 1536};
    // 14.4 and 28.8 files would need their frame count here; every other
    // codec is one the plug-in does not have.
    bool lpc = notes.find("codec=lpcJ") != std::string::npos || notes.find("codec=28_8") != std::string::npos;
    // Any other named codec means refusal. Notes with lpcJ or 28_8, or with no codec at all, fall
    // through to the unknown outcome.
    if (!lpc && notes.find("codec=") != std::string::npos)
        return {.known = true, .plays = false};
    return {};
}

TEST(RaEndToEnd, CorpusFilesHaveTheOutcomeTheirNotesGive)
{
    std::optional<std::vector<zb::test::ManifestEntry>> entries = zb::test::manifest_entries("ra");
    ZB_REQUIRE_CORPUS(entries && !entries->empty(), "ra files");
    for (const auto &[file, path, notes] : *entries) {
        SCOPED_TRACE(path);
        ZB_REQUIRE_CORPUS_FILE(path);
        std::ifstream in(path, std::ios::binary);
        CorpusOutcome expected = corpus_outcome(notes, Bytes(std::istreambuf_iterator<char>(in), {}));
        ASSERT_TRUE(expected.known) << "no outcome for these notes: give them one in corpus_outcome";
        std::string output = zb::test::scratch_dir() + "/corpus.wav";
        // All corpus files share one output name, so the last WAVE file is removed lest it be read
        // as the result of this one.
        std::remove(output.c_str());
        zb::test::RunResult result = zb::test::run({zb::test::zbplay(), path, "-o", output});
        expect_clean(result);
        int exit_code = !expected.plays ? 4 : expected.frames ? 0 : 8;
        ASSERT_EQ(result.exit_code, exit_code) << result.out;
        // A refused or silent file has no sound to measure, so its exit code is the whole check.
        if (exit_code != 0)
            continue;
        zb::test::Wav wav;
        ASSERT_TRUE(zb::test::read_wav(output, wav));
        EXPECT_EQ(wav.frames(), expected.frames);
        if (expected.frames) {
            // The right number of frames could still be silence, so the first channel must also
            // have some level.
            EXPECT_GT(zb::test::rms(zb::test::channel(wav.samples, wav.channels, 0)), 100.0);
        }
    }
}

}  // namespace
