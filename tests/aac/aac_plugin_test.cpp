// The AAC plug-in over files that Debian's ffmpeg encodes at test time from
// known tones: rates, channel counts, texts, the worked slice and time
// values, seeking, refused and damaged files, failed allocations, and the
// corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

#include "fixtures/fixture.h"
#include "fixtures/wave_file.h"
#include "frame/memory.h"
#include "host/stream.h"
#include "memory_file.h"
#include "mp4_reader.h"
#include "platform/testing.h"
#include "support/audio.h"
#include "support/corpus.h"
#include "support/plugin_stream.h"
#include "support/raw_stream.h"
#include "support/run.h"
#include "support/test_paths.h"

namespace {

namespace hooks = zb::platform::testing;
using zb::fixtures::Bytes;
using zb::test::play;
using zb::test::Played;

const zb::host::Plugin &aac() { return zb::test::built_plugin("ZB_AAC.zbplug"); }

struct Encoding {
    uint32_t rate = 44100;
    uint32_t channels = 2;
    double seconds = 2;
    bool faststart = false;
    std::vector<std::string> extra = {};  // more ffmpeg options
};

// `source` (interleaved) encoded to AAC in an M4A by ffmpeg.
std::string encode(const std::string &name, const std::vector<int16_t> &source, const Encoding &e)
{
    std::string dir = zb::test::scratch_dir();
    std::string wav = dir + "/" + name + ".wav";
    std::string m4a = dir + "/" + name + ".m4a";
    zb::fixtures::write_file(wav, zb::fixtures::wave_pcm16(source, static_cast<uint16_t>(e.channels), e.rate));
    std::vector<std::string> args = {"/usr/bin/ffmpeg",
                                     "-loglevel",
                                     "error",
                                     "-y",
                                     "-i",
                                     wav,
                                     "-c:a",
                                     "aac",
                                     "-b:a",
                                     std::to_string(64000 * e.channels)};
    if (e.faststart)
        args.insert(args.end(), {"-movflags", "+faststart"});
    args.insert(args.end(), e.extra.begin(), e.extra.end());
    args.push_back(m4a);
    zb::test::RunResult r = zb::test::run(args);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    return m4a;
}

std::vector<int16_t> tone(const Encoding &e, double hz)
{
    auto frames = static_cast<uint32_t>(e.seconds * e.rate);
    std::vector<int16_t> mono = zb::fixtures::sine(hz, e.rate, frames, 0.4);
    std::vector<int16_t> out;
    for (int16_t s : mono)
        out.insert(out.end(), e.channels, s);
    return out;
}

std::vector<double> channel0(const Played &p) { return zb::test::channel(p.samples, p.kept_channels, 0); }

class AacPlugin : public ::testing::Test {
protected:
    void SetUp() override { aac(); }
    void TearDown() override { hooks::reset(); }
};

TEST_F(AacPlugin, Recognition)
{
    ZBPlugIFace *iface = aac().iface;
    const uint8_t mp4[] = {0, 0, 0, 0x20, 'f', 't', 'y', 'p', 'M', '4', 'A', ' '};
    EXPECT_EQ(iface->TestPlayer(iface, "song.mp3", mp4, sizeof mp4, sizeof mp4), 1u);
    EXPECT_EQ(iface->TestPlayer(iface, "song.m4a", mp4, 7, 7), 0u);  // fewer than 8 bytes
    EXPECT_EQ(iface->TestPlayer(iface, "song.m4a", nullptr, 0, 0), 0u);
    const uint8_t riff[] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    EXPECT_EQ(iface->TestPlayer(iface, "song.m4a", riff, sizeof riff, sizeof riff), 0u);
}

TEST_F(AacPlugin, TonesPlayAtTheirPitchRateAndLength)
{
    const Encoding cases[] = {
        {.rate = 8000, .channels = 1, .seconds = 2},
        {.rate = 22050, .channels = 2, .seconds = 2, .faststart = true},
        {.rate = 48000, .channels = 2, .seconds = 2},
        {.rate = 44100, .channels = 6, .seconds = 1, .faststart = true},
    };
    for (const Encoding &e : cases) {
        SCOPED_TRACE(std::to_string(e.rate) + " Hz, " + std::to_string(e.channels) + " channels");
        Played p = play(aac(), encode("tone", tone(e, 441), e));
        ASSERT_TRUE(p.opened);
        EXPECT_EQ(p.block.frequency, e.rate);
        // The decoder delivers a mono stream as two equal channels.
        EXPECT_EQ(p.block.channel_count, e.channels == 1 ? 2 : e.channels);
        // The encoder's priming (1024 frames) and its last, padded frame
        // come out beside the tone itself.
        auto source_frames = static_cast<size_t>(e.seconds * e.rate);
        EXPECT_GE(p.frames(), source_frames);
        EXPECT_LE(p.frames(), source_frames + 3 * 1024);
        EXPECT_NEAR(zb::test::dominant_frequency(channel0(p), e.rate), 441, 441 * 0.001);
    }
}

TEST_F(AacPlugin, SixChannelsFillFiveFramesACallAndTimeIsInWholeSeconds)
{
    Encoding e{.rate = 44100, .channels = 6, .seconds = 10.9};
    Played p = play(aac(), encode("six", tone(e, 330), e));
    ASSERT_TRUE(p.opened);
    EXPECT_EQ(p.block.play_time_ms, 10000u);
    ASSERT_GE(p.slices.size(), 2u);
    EXPECT_EQ(p.slices[0], 5120);  // the sixth 12288-byte frame waits
    EXPECT_EQ(p.slices[1], 5120);
}

// The player stand-in asks where each channel plays: where the decoder
// places it (5.1 in the decoder's order: centre, left, right, back left,
// back right, LFE), 0 for a channel past the count and without a stream.
TEST_F(AacPlugin, EachChannelsSpeakerIsWhereTheDecoderPlacesIt)
{
    Encoding e{.rate = 44100, .channels = 6, .seconds = 0.5};
    zb::host::Stream stream(aac());
    std::string error;
    ASSERT_TRUE(stream.open(encode("speakers", tone(e, 330), e), 1, error)) << error;
    const uint32_t expected[] = {0x4, 0x1, 0x2, 0x10, 0x20, 0x8, 0};
    for (uint32_t c = 0; c < std::size(expected); ++c)
        EXPECT_EQ(stream.notify(NOTIFY_CHANNEL_SPEAKER, c), expected[c]) << "channel " << c;
    EXPECT_EQ(aac().iface->DoNotify(aac().iface, nullptr, NOTIFY_CHANNEL_SPEAKER, 0), 0u);
    stream.close();
}

// Each channel its own tone (the fourth of a 5.1 stream, its LFE, a low one).
std::vector<int16_t> tone_per_channel(const Encoding &e, const std::vector<double> &hz)
{
    auto frames = static_cast<uint32_t>(e.seconds * e.rate);
    std::vector<int16_t> out(size_t{frames} * e.channels);
    for (uint32_t c = 0; c < e.channels; ++c) {
        std::vector<int16_t> mono = zb::fixtures::sine(hz[c], e.rate, frames, 0.3);
        for (uint32_t i = 0; i < frames; ++i)
            out[size_t{i} * e.channels + c] = mono[i];
    }
    return out;
}

// The lag in samples (0 to 2048) at which every channel of `decoded` best
// matches its source over the first 4096 samples; the tones share no period
// that short.
size_t codec_delay(const std::vector<std::vector<double>> &sources, const std::vector<std::vector<double>> &decoded)
{
    constexpr size_t kWindow = 4096;
    size_t best_lag = 0;
    double best = 0;
    for (size_t lag = 0; lag <= 2048; ++lag) {
        double worst = HUGE_VAL;  // the channels' smallest ratio of signal to error
        for (size_t c = 0; c < sources.size(); ++c) {
            if (sources[c].size() < kWindow || decoded[c].size() < lag + kWindow)
                return best_lag;
            double signal = 0, error = 0;
            for (size_t i = 0; i < kWindow; ++i) {
                double d = decoded[c][i + lag] - sources[c][i];
                signal += sources[c][i] * sources[c][i];
                error += d * d;
            }
            worst = std::min(worst, signal / std::max(error, 1e-9));
        }
        if (worst > best) {
            best = worst;
            best_lag = lag;
        }
    }
    return best_lag;
}

// Fault: on more than two channels the frame that did not fit a call's
// buffer was decoded again at the next call, and came out wrong (every 5th
// frame of a 5.1 stream, every 10th of a 3.0 one).
TEST_F(AacPlugin, EveryFrameOfEveryChannelKeepsItsToneAcrossCalls)
{
    // Prime frequencies: the mix has no period shorter than a second. The
    // encoder's fast coder without noise substitution codes a steady tone
    // about 50 dB above its noise; its default coder falls to 15 dB on
    // some frames.
    const std::vector<double> tones = {431, 647, 971, 97, 541, 823};
    const Encoding cases[] = {
        {.rate = 44100,
         .channels = 3,
         .seconds = 10,
         .extra = {"-af", "channelmap=channel_layout=3.0", "-aac_pns", "0", "-aac_coder", "fast"}},
        {.rate = 44100,
         .channels = 6,
         .seconds = 5,
         .extra = {"-af", "channelmap=channel_layout=5.1", "-aac_pns", "0", "-aac_coder", "fast"}},
    };
    for (const Encoding &e : cases) {
        SCOPED_TRACE(std::to_string(e.channels) + " channels");
        std::vector<int16_t> source = tone_per_channel(e, tones);
        zb::test::RawStream stream(aac().iface);
        ASSERT_TRUE(stream.open(encode("per_channel", source, e)));
        ASSERT_EQ(stream.block().channel_count, e.channels);
        std::vector<int16_t> decoded;
        std::vector<int32_t> calls = stream.decode_all(decoded);
        ASSERT_GE(calls.size(), 41u);  // 40 calls with frames, and the end

        // The decoder has its own channel order: each output channel is
        // matched to the source channel of its tone.
        std::vector<std::vector<double>> sources(e.channels), outputs(e.channels);
        std::vector<bool> taken(e.channels);
        for (uint32_t c = 0; c < e.channels; ++c) {
            outputs[c] = zb::test::channel(decoded, e.channels, c);
            double hz = zb::test::dominant_frequency(outputs[c], e.rate);
            auto nearest = static_cast<uint32_t>(
                std::min_element(tones.begin(), tones.begin() + e.channels,
                                 [hz](double a, double b) { return std::abs(a - hz) < std::abs(b - hz); }) -
                tones.begin());
            ASSERT_FALSE(taken[nearest]) << "two channels carry " << tones[nearest] << " Hz";
            taken[nearest] = true;
            sources[c] = zb::test::channel(source, e.channels, nearest);
        }
        size_t delay = codec_delay(sources, outputs);
        size_t frames = decoded.size() / e.channels;
        for (uint32_t c = 0; c < e.channels; ++c) {
            auto at = [](const std::vector<double> &v, size_t i) { return v.begin() + static_cast<ptrdiff_t>(i); };
            std::vector<size_t> bad;
            for (size_t start = delay; start + 1024 <= frames && start + 1024 - delay <= sources[c].size();
                 start += 1024) {
                std::vector<double> expected(at(sources[c], start - delay), at(sources[c], start - delay + 1024));
                double snr = zb::test::snr_db(expected,
                                              std::vector<double>(at(outputs[c], start), at(outputs[c], start + 1024)));
                if (snr <= 30)
                    bad.push_back(start / 1024);
            }
            EXPECT_TRUE(bad.empty()) << "channel " << c << ": " << bad.size() << " frames below 30 dB, the first "
                                     << bad.front();
        }
    }
}

TEST_F(AacPlugin, SignalComesBackAboveTheCodingNoise)
{
    // The encoder's fast coder without noise substitution codes a steady
    // tone far above its noise; its default coder hovers near 20 dB.
    Encoding e{.rate = 44100, .channels = 1, .seconds = 2, .extra = {"-aac_pns", "0", "-aac_coder", "fast"}};
    std::vector<int16_t> source = tone(e, 1000);
    Played p = play(aac(), encode("snr", source, e));
    ASSERT_TRUE(p.opened);
    std::vector<double> decoded = channel0(p);
    std::vector<double> original(source.begin(), source.end());
    // The decoder does not apply the encoder's delay: find it.
    size_t lag = codec_delay({original}, {decoded});
    ASSERT_LT(lag, decoded.size());
    std::vector<double> aligned(decoded.begin() + static_cast<ptrdiff_t>(lag), decoded.end());
    // The first and the last frame carry the encoder's start-up and fade.
    constexpr size_t kEdge = 2048;
    ASSERT_GT(aligned.size(), 4 * kEdge);
    original = std::vector<double>(original.begin() + kEdge, original.end() - kEdge);
    aligned = std::vector<double>(aligned.begin() + kEdge, aligned.end() - kEdge);
    // Measured about 70 dB; a decoder fault (wrong order, dropped frames)
    // falls far below 40.
    EXPECT_GT(zb::test::snr_db(original, aligned), 40);
}

TEST_F(AacPlugin, TextsComeFromTheItemList)
{
    Encoding e{.rate = 22050, .channels = 1, .seconds = 1};
    e.extra = {"-metadata", "title=" + std::string(300, 't'),
               "-metadata", "artist=The Artist",
               "-metadata", "album=The Album",
               "-metadata", "comment=A comment",
               "-metadata", "genre=Chiptune"};
    Played p = play(aac(), encode("texts", tone(e, 500), e));
    ASSERT_TRUE(p.opened);
    EXPECT_EQ(std::string(p.block.title), std::string(254, 't'));
    EXPECT_STREQ(p.block.artist, "The Artist");
    EXPECT_STREQ(p.block.album, "The Album");
    EXPECT_STREQ(p.block.comment, "A comment");
    EXPECT_STREQ(p.block.genre, "Chiptune");
    EXPECT_NEAR(p.block.bitrate_kbps, 64, 16);  // the encoder's own average
    EXPECT_EQ(p.block.subsong, 1u);
}

// Fault: the first frame after a seek came out of an overlap the decoder did
// not have (a peak error of about 8800). Fault: the seek landed at the start
// of the frame before the target, up to 1024 frames early.
TEST_F(AacPlugin, SeekContinuesExactlyAsAStraightDecodeAtTheTarget)
{
    // Noise substitution off: its noise differs with where decoding started.
    Encoding e{.rate = 44100, .channels = 2, .seconds = 10.9, .extra = {"-aac_pns", "0"}};
    // Two tones that share no short period: a frame off the target cannot
    // look like the right one.
    std::string path = encode("seek", tone_per_channel(e, {431, 647}), e);
    Played whole = play(aac(), path);
    for (uint32_t seconds : {0u, 1u, 5u, 10u}) {
        SCOPED_TRACE(std::to_string(seconds) + " s");
        Played from = play(aac(), path, seconds);
        ASSERT_TRUE(from.opened);
        EXPECT_EQ(from.seek_result, static_cast<int32_t>(seconds));
        size_t target = size_t{seconds} * e.rate * e.channels;
        ASSERT_LT(target, whole.samples.size());
        std::vector<int16_t> rest(whole.samples.begin() + static_cast<ptrdiff_t>(target), whole.samples.end());
        EXPECT_EQ(from.samples.size(), rest.size());
        EXPECT_TRUE(from.samples == rest);
    }
    Played past = play(aac(), path, 60);
    EXPECT_EQ(past.seek_result, 60);
    EXPECT_TRUE(past.samples.empty());
}

// Fault: the seek answered the seconds asked when no decoder was open or a
// sample at the target could not be read or decoded, so the player took a
// read error for a seek past the end.
TEST_F(AacPlugin, SeeksThatCannotLandAnswerFailure)
{
    ZBPlugIFace *iface = aac().iface;
    Zumbra never_opened{};
    ASSERT_EQ(iface->InitPlayer(iface, &never_opened, 0), 1u);
    EXPECT_EQ(iface->SeekPlayer(iface, &never_opened, 1), -2);
    iface->ClosePlayer(iface, &never_opened);
    EXPECT_EQ(iface->SeekPlayer(iface, &never_opened, 1), -2);

    // The sample table comes first, so a file cut in its sample data opens.
    Encoding e{.rate = 44100, .channels = 2, .seconds = 4, .faststart = true};
    Bytes whole = zb::fixtures::read_file(encode("landing", tone(e, 441), e));
    Bytes cut(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(whole.size() / 2));
    Bytes noise = whole;
    uint32_t seed = 12345;
    for (size_t i = whole.size() / 2; i < whole.size(); ++i) {
        seed = seed * 1103515245 + 12345;
        noise[i] = static_cast<uint8_t>(seed >> 16);
    }
    struct Case {
        const char *what;
        const Bytes &file;
        size_t failing_allocation;  // 0: none
    } const cases[] = {
        {"file cut before the target", cut, 0},
        {"no memory for the sample", whole, 1},
        {"noise at the target", noise, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        zb::test::RawStream stream(iface);
        ASSERT_TRUE(stream.open(zb::test::scratch_file("landing.m4a", c.file)));
        hooks::fail_allocation(c.failing_allocation);
        EXPECT_EQ(stream.seek(3), -2);
        hooks::fail_allocation(0);
    }

    // zbplay warns and plays from the start instead of ending at "past the end".
    std::string cut_path = zb::test::scratch_file("cut.m4a", cut);
    zb::test::RunResult r = zb::test::run({zb::test::zbplay(), cut_path, "-s", "3", "-o", cut_path + ".wav"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("seeking to 3 s failed; playing from the start"), std::string::npos) << r.out;
}

TEST_F(AacPlugin, FilesWithoutAnAacTrackAreRefused)
{
    Encoding e{.rate = 22050, .channels = 1, .seconds = 1, .extra = {"-c:a", "alac"}};
    std::string alac = encode("alac", tone(e, 500), e);
    ZBPlugIFace *iface = aac().iface;
    size_t before = hooks::outstanding_allocations();
    Zumbra block{};
    block.open_mode = 1;
    ASSERT_EQ(iface->InitPlayer(iface, &block, 0), 1u);
    EXPECT_EQ(iface->OpenPlayer(iface, alac.c_str(), &block), 0u);
    EXPECT_EQ(block.plugin_data, nullptr);
    EXPECT_EQ(block.pcm_buffer, nullptr);
    EXPECT_EQ(block.pcm_right, nullptr);
    EXPECT_EQ(hooks::outstanding_allocations(), before);

    // Another open mode keeps the stream's record for the close.
    ASSERT_EQ(iface->InitPlayer(iface, &block, 0), 1u);
    block.open_mode = 2;
    EXPECT_EQ(iface->OpenPlayer(iface, alac.c_str(), &block), 0u);
    EXPECT_NE(block.plugin_data, nullptr);
    iface->ClosePlayer(iface, &block);
    EXPECT_EQ(hooks::outstanding_allocations(), before);
}

TEST_F(AacPlugin, FailedAllocationsAtInitLeaveNothing)
{
    ZBPlugIFace *iface = aac().iface;
    size_t before = hooks::outstanding_allocations();
    for (size_t nth : {1u, 2u}) {
        Zumbra block{};
        hooks::fail_allocation(nth);
        EXPECT_EQ(iface->InitPlayer(iface, &block, 0), 0u) << nth;
        hooks::fail_allocation(0);
        EXPECT_EQ(block.plugin_data, nullptr);
        EXPECT_EQ(block.pcm_buffer, nullptr);
        EXPECT_EQ(hooks::outstanding_allocations(), before) << nth;
    }
}

// The samples of `bytes` that the reader reads whole.
int32_t readable_samples(const Bytes &bytes)
{
    zb::test::MemoryFile file(bytes);
    zb::aac::MP4Reader *reader = zb::aac::mp4reader_open(&file.callbacks);
    int32_t count = 0;
    uint8_t *sample;
    uint32_t length;
    while (zb::aac::mp4reader_read_sample(reader, 0, count, &sample, &length)) {
        zb::free_vec(sample);
        ++count;
    }
    zb::aac::mp4reader_close(reader);
    return count;
}

// Fault: a sample that could not be read dropped everything the same call
// had decoded before it.
TEST_F(AacPlugin, ACutFileDeliversEveryWholeFrame)
{
    Encoding e{.rate = 44100, .channels = 2, .seconds = 3, .faststart = true};
    std::string path = encode("cut", tone(e, 441), e);
    std::ifstream in(path, std::ios::binary);
    Bytes bytes{std::istreambuf_iterator<char>(in), {}};
    bytes.resize(bytes.size() * 6 / 10);
    std::string cut = zb::test::scratch_dir() + "/cut.m4a";
    zb::fixtures::write_file(cut, bytes);
    Played p = play(aac(), cut);
    ASSERT_TRUE(p.opened);
    int32_t whole_samples = readable_samples(bytes);
    EXPECT_GT(whole_samples, 10);
    // The decoder's first frame only fills its overlap.
    EXPECT_EQ(p.frames(), static_cast<size_t>(whole_samples - 1) * 1024);
}

TEST_F(AacPlugin, DamagedFramesAreSkippedAndTheStreamEnds)
{
    Encoding e{.rate = 44100, .channels = 2, .seconds = 2, .faststart = true};
    std::string path = encode("noise", tone(e, 441), e);
    std::ifstream in(path, std::ios::binary);
    Bytes bytes{std::istreambuf_iterator<char>(in), {}};
    uint32_t seed = 12345;
    for (size_t i = bytes.size() / 2; i < bytes.size(); ++i) {
        seed = seed * 1103515245 + 12345;
        bytes[i] = static_cast<uint8_t>(seed >> 16);
    }
    std::string damaged = zb::test::scratch_dir() + "/damaged.m4a";
    zb::fixtures::write_file(damaged, bytes);
    Played p = play(aac(), damaged);
    ASSERT_TRUE(p.opened);
    EXPECT_GT(p.frames(), 0u);
    EXPECT_LE(p.frames(), 2u * 44100 + 3 * 1024);
}

TEST(AacEndToEnd, ZbplayWritesTheToneWithItsTexts)
{
    Encoding e{.rate = 32000, .channels = 2, .seconds = 2, .extra = {"-metadata", "title=Through zbplay"}};
    std::string path = encode("zbplay", tone(e, 800), e);
    zb::test::RunResult r = zb::test::run({zb::test::zbplay(), path, "-o", path + ".wav"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("Through zbplay"), std::string::npos) << r.out;
    zb::test::Wav wav;
    ASSERT_TRUE(zb::test::read_wav(path + ".wav", wav));
    EXPECT_EQ(wav.rate, 32000u);
    EXPECT_EQ(wav.channels, 2u);
    EXPECT_NEAR(zb::test::dominant_frequency(zb::test::channel(wav.samples, 2, 1), 32000), 800, 0.8);
}

TEST(AacCorpus, FilesPlayToTheirEndOrAreRefused)
{
    std::vector<std::string> files = zb::test::corpus_files("m4a");
    ZB_REQUIRE_CORPUS(!files.empty(), "m4a files");
    for (const std::string &path : files) {
        Played p = play(aac(), path);
        bool alac = path.find("alac") != std::string::npos;
        EXPECT_EQ(p.opened, !alac) << path;
        if (p.opened && path.find("voice_memo") != std::string::npos) {
            EXPECT_STREQ(p.block.title, "Test sample");
            EXPECT_GT(p.frames(), 44100u);
        }
    }
}

}  // namespace
