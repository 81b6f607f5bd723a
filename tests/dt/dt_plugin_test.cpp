// The datatypes plug-in over the platform's 8SVX sound class: descriptor and
// recognition, the worked slice counts, exact samples in mono, stereo and
// Fibonacci-delta packing, texts, seeking, the refused files, failed
// allocations, and sounds played through zbplay.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>

#include "fixtures/svx_file.h"
#include "platform/testing.h"
#include "support/audio.h"
#include "support/corpus.h"
#include "support/exact_image.h"
#include "support/plugin_stream.h"
#include "support/run.h"
#include "support/test_paths.h"

namespace {

namespace hooks = zb::platform::testing;
using zb::fixtures::Bytes;
using zb::fixtures::SvxSound;

const zb::host::Plugin &dt() { return zb::test::built_plugin("ZB_DT.zbplug"); }

// One stream over an image, driven as the player drives it.
struct DtStream {
    // Members are initialised in this order, so the plug-in is looked up before the image is built
    // and before the constructor body calls through iface.
    ZBPlugIFace *iface = dt().iface;
    Zumbra block{};
    zb::test::ExactImage image;
    uint32_t opened = 0;

    // The block points into image and not into file, because callers pass temporaries that are
    // gone after the constructor. If InitPlayer refuses, OpenPlayer is skipped and opened stays 0,
    // so a test sees both refusals the same way.
    explicit DtStream(const Bytes &file) : image(file)
    {
        block.open_mode = 2;
        block.file_data = image.data();
        block.file_data_size = static_cast<uint32_t>(image.size());
        if (iface->InitPlayer(iface, &block, 0))
            opened = iface->OpenPlayer(iface, "sound", &block);
    }
    // Closes whatever the constructor reached, even after a refused init or open, so ClosePlayer
    // has to cope with a block that holds nothing. The body runs before image is destroyed, so the
    // file bytes are still there during the close.
    ~DtStream() { iface->ClosePlayer(iface, &block); }
    int32_t decode() { return iface->DecodeFramePlayer(iface, &block, nullptr); }
};

SvxSound mono(uint32_t count, uint16_t rate = 22050)
{
    SvxSound sound;
    sound.left = zb::fixtures::sine8(440, rate, count);
    sound.rate = rate;
    return sound;
}

// The right channel is a 660 Hz tone against 440 Hz on the left, so swapped or doubled channels
// show up. The chan value 6 is 2 and 4 together, the two values that OneChannelSoundsPlayAsMono
// uses for single channels.
SvxSound stereo(uint32_t count, uint16_t rate)
{
    SvxSound sound = mono(count, rate);
    sound.right = zb::fixtures::sine8(660, rate, count);
    sound.chan = 6;
    return sound;
}

// Every sample a stream delivers, per channel, until its decode answers 0.
std::vector<int16_t> drain(DtStream &stream, std::vector<int16_t> *right = nullptr)
{
    std::vector<int16_t> left;
    for (int32_t frames; (frames = stream.decode()) > 0;) {
        // In stereo a decode answers half as many frames as each channel buffer holds samples:
        // 8192 frames with 2 channels are 16384 samples on each side. In mono the factor is 1.
        // Without it half of each stereo slice would be lost.
        size_t samples = static_cast<size_t>(frames) * stream.block.channel_count;
        left.insert(left.end(), stream.block.pcm_buffer, stream.block.pcm_buffer + samples);
        if (right)
            right->insert(right->end(), stream.block.pcm_right, stream.block.pcm_right + samples);
    }
    return left;
}

// The expected 16-bit form of signed 8-bit samples: -128 becomes -32768 and 127 becomes 32512, so
// the product always fits and the low byte is zero.
std::vector<int16_t> scaled(const std::vector<int8_t> &samples)
{
    std::vector<int16_t> out;
    for (int8_t s : samples)
        out.push_back(static_cast<int16_t>(s * 256));
    return out;
}

class DtPlugin : public ::testing::Test {
protected:
    // Fetches the plug-in before the test body starts, so that loading it does not fall between
    // the two allocation counts a test compares.
    void SetUp() override { dt(); }
    // An ASSERT can leave a test while an allocation failure is still armed; the reset keeps that
    // from reaching the next test.
    void TearDown() override { hooks::reset(); }
};

TEST_F(DtPlugin, RecognisesSoundsByTheirFirstBytesAlone)
{
    ZBPlugIFace *iface = dt().iface;
    Bytes svx = zb::fixtures::svx_file(mono(100));
    Bytes aiff = svx;
    // Bytes 8 to 11 hold the form's type, so this file differs from a good one only there. It is
    // refused in spite of its .8svx name, while the good one is accepted as x.wav or with no name
    // at all. Twelve bytes are therefore the least that can be recognised, and 11 are refused.
    memcpy(aiff.data() + 8, "AIFF", 4);
    EXPECT_EQ(zb::test::test_header(iface, "x.wav", svx.data(), 12, 12), 2u);
    EXPECT_EQ(iface->TestPlayer(iface, nullptr, svx.data(), static_cast<uint32_t>(svx.size()), 0), 2u);
    EXPECT_EQ(zb::test::test_header(iface, "x.8svx", aiff.data(), static_cast<uint32_t>(aiff.size()), 0), 0u);
    EXPECT_EQ(zb::test::test_header(iface, "x.8svx", svx.data(), 11, 11), 0u);
    EXPECT_EQ(iface->TestPlayer(iface, "x.8svx", nullptr, 0, 0), 0u);
}

TEST_F(DtPlugin, WorkedSliceCountsRatesAndSeek)
{
    DtStream m(zb::fixtures::svx_file(mono(40000)));
    ASSERT_EQ(m.opened, 1u);
    EXPECT_EQ(m.block.frequency, 22050u);
    EXPECT_EQ(m.block.channel_count, 1u);
    EXPECT_EQ(m.block.stereo_mix, 50u);
    EXPECT_EQ(m.block.play_time_ms, 1814u);  // 40000 / 22050 s
    // 40000 samples are two full slices of 16384 and a rest of 7232. The second 0 checks that a
    // stream at its end stays there when asked again.
    for (int32_t expected : {16384, 16384, 7232, 0, 0})
        EXPECT_EQ(m.decode(), expected);

    // Five seconds at 44100 Hz are reported as 22050 Hz with 2 channels: the rate is halved to
    // match the halved frame counts, and the play time still comes to 5000 ms.
    SvxSound sound = stereo(5 * 44100, 44100);
    DtStream s(zb::fixtures::svx_file(sound));
    ASSERT_EQ(s.opened, 1u);
    EXPECT_EQ(s.block.frequency, 22050u);
    EXPECT_EQ(s.block.channel_count, 2u);
    EXPECT_EQ(s.block.stereo_mix, 0u);
    EXPECT_EQ(s.block.play_time_ms, 5000u);
    EXPECT_EQ(s.decode(), 8192);
    // One slice has been decoded already, so the seek must set the position from the start of the
    // sound and not add to it. Two seconds at the sound's own rate are sample 2 * 44100 = 88200,
    // which has to be the first one in both buffers.
    EXPECT_EQ(s.iface->SeekPlayer(s.iface, &s.block, 2), 2);
    ASSERT_EQ(s.decode(), 8192);
    EXPECT_EQ(s.block.pcm_buffer[0], sound.left[88200] * 256);
    EXPECT_EQ(s.block.pcm_right[0], sound.right[88200] * 256);
    // Past the end the position is held at the length.
    EXPECT_EQ(s.iface->SeekPlayer(s.iface, &s.block, 3600), 3600);
    EXPECT_EQ(s.decode(), 0);
}

TEST_F(DtPlugin, SamplesComeBackExactlyScaled)
{
    SvxSound extremes;
    extremes.left = {-128, 127, 0, 1, -1};
    DtStream m(zb::fixtures::svx_file(extremes));
    ASSERT_EQ(m.opened, 1u);
    std::vector<int16_t> expected = {-32768, 32512, 0, 256, -256};
    EXPECT_EQ(drain(m), expected);

    // 20000 samples per channel need two slices, 16384 and 3616, so this also checks that nothing
    // is lost or repeated where they join.
    SvxSound sound = stereo(20000, 8000);
    DtStream s(zb::fixtures::svx_file(sound));
    std::vector<int16_t> right;
    std::vector<int16_t> left = drain(s, &right);
    EXPECT_EQ(left, scaled(sound.left));
    EXPECT_EQ(right, scaled(sound.right));
}

TEST_F(DtPlugin, FibonacciDeltaPackingDecodesToThePackersReconstruction)
{
    for (bool two_channels : {false, true}) {
        SCOPED_TRACE(two_channels ? "stereo" : "mono");
        SvxSound sound = two_channels ? stereo(3001, 11025) : mono(3001, 11025);
        sound.fibonacci = true;
        std::vector<int8_t> left, right;
        // The packing stores 4-bit steps and loses detail, so the decoded sound cannot be compared
        // with the sine itself. The second argument receives the values the packed data really
        // stands for, and those are what the plug-in must deliver. For mono the right side is
        // empty.
        zb::fixtures::fibonacci_pack(sound.left, left);
        zb::fixtures::fibonacci_pack(sound.right, right);
        DtStream s(zb::fixtures::svx_file(sound));
        ASSERT_EQ(s.opened, 1u);
        std::vector<int16_t> got_right;
        EXPECT_EQ(drain(s, &got_right), scaled(left));
        if (two_channels) {
            EXPECT_EQ(got_right, scaled(right));
        }
    }
}

TEST_F(DtPlugin, TextsAreTakenAndCut)
{
    SvxSound sound = mono(100);
    sound.name = "Chime";
    sound.author = std::string(300, 'a');
    sound.annotation = "odd";  // an odd chunk is padded
    DtStream s(zb::fixtures::svx_file(sound));
    ASSERT_EQ(s.opened, 1u);
    EXPECT_STREQ(s.block.title, "Chime");
    // The 300 letters are cut to 254 and still end in a terminator, or the string built from the
    // field would run on. The album has no counterpart among the texts set here and must stay
    // empty.
    EXPECT_EQ(std::string(s.block.artist), std::string(254, 'a'));
    EXPECT_STREQ(s.block.comment, "odd");
    EXPECT_STREQ(s.block.album, "");
}

TEST_F(DtPlugin, OneChannelSoundsPlayAsMono)
{
    // Either value alone means that the whole body belongs to one channel; splitting it in halves
    // as for 6 would give 500 samples instead of 1000.
    for (uint32_t chan : {2u, 4u}) {
        SvxSound sound = mono(1000);
        sound.chan = chan;
        DtStream s(zb::fixtures::svx_file(sound));
        ASSERT_EQ(s.opened, 1u) << "CHAN " << chan;
        EXPECT_EQ(s.block.channel_count, 1u);
        EXPECT_EQ(drain(s), scaled(sound.left));
    }
}

// Fault: an odd stereo body read its right channel one byte past the body.
TEST_F(DtPlugin, OddStereoBodyDropsItsLoneLastByte)
{
    // The body holds the left channel and then the right, so each gets 2001 / 2 = 1000 bytes. The
    // right one must still start at byte 1000, and the added 99 belongs to neither.
    SvxSound sound = stereo(1000, 8000);
    sound.right.push_back(99);  // 2001 bytes of body
    DtStream s(zb::fixtures::svx_file(sound));
    ASSERT_EQ(s.opened, 1u);
    std::vector<int16_t> right;
    EXPECT_EQ(drain(s, &right), scaled(sound.left));
    sound.right.pop_back();
    EXPECT_EQ(right, scaled(sound.right));
}

// Fault: sizes from the file were trusted, and a rate of 0 gave a stream
// that could not be played.
TEST_F(DtPlugin, DamagedFilesAreRefusedWithoutLeaks)
{
    // This sound has no texts, so the voice header chunk directly follows the 12-byte form header
    // and the 1000-byte body comes last. The offsets below rely on that layout.
    Bytes good = zb::fixtures::svx_file(mono(1000));
    auto patched = [&](size_t offset, uint32_t value) {
        Bytes b = good;
        // Sizes in the file are big-endian, so the highest byte goes first: 8 is written as 0, 0,
        // 0, 8.
        for (int i = 0; i < 4; ++i)
            b[offset + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
        return b;
    };
    Bytes cut = good;
    cut.resize(good.size() - 10);
    Bytes rate_zero = good;
    // 12 skips the form header and 8 the chunk header; the rate is the two bytes at 12 and 13 of
    // the voice header, and its packing is byte 15.
    rate_zero[12 + 8 + 12] = 0;
    rate_zero[12 + 8 + 13] = 0;
    Bytes packing = good;
    packing[12 + 8 + 15] = 2;
    Bytes no_body = good;
    // Renames the body chunk, whose 8-byte header sits just before the last 1000 bytes, and leaves
    // all sizes valid, so only the absence of a body can be the reason for the refusal.
    memcpy(no_body.data() + good.size() - 1000 - 8, "BODX", 4);
    // The form's size does not count its own 8-byte header, so the full file size claims 8 bytes
    // too many. The wrapping chunk size is chosen for 32-bit sums: data at offset 20 plus
    // 0xFFFFFFF0 gives 4, which looks like a place inside the file. A voice header of 8 bytes ends
    // before the rate at offset 12.
    const struct {
        const char *what;
        Bytes file;
    } cases[] = {
        {"form larger than the file", patched(4, static_cast<uint32_t>(good.size()))},
        {"body cut short", cut},
        {"chunk size that wraps", patched(12 + 4, 0xFFFFFFF0u)},
        {"voice header too short", patched(12 + 4, 8)},
        {"rate of 0", rate_zero},
        {"unknown packing", packing},
        {"no body", no_body},
    };
    size_t before = hooks::outstanding_allocations();
    for (const auto &c : cases) {
        DtStream s(c.file);
        EXPECT_EQ(s.opened, 0u) << c.what;
        // Checked while the stream still exists, so the failed open itself has to have cleared
        // these pointers; the close in the destructor comes later.
        EXPECT_EQ(s.block.plugin_data, nullptr) << c.what;
        EXPECT_EQ(s.block.pcm_buffer, nullptr) << c.what;
        EXPECT_EQ(s.block.pcm_right, nullptr) << c.what;
    }
    EXPECT_EQ(hooks::outstanding_allocations(), before);
}

TEST_F(DtPlugin, EveryAllocationFailureIsCleanedUp)
{
    SvxSound sound = stereo(500, 8000);
    sound.name = "n";
    sound.author = "a";
    sound.annotation = "c";
    Bytes file = zb::fixtures::svx_file(sound);
    size_t before = hooks::outstanding_allocations();
    // Every allocation of init and open is needed, so the first failure that
    // lets the stream open is one past the last allocation.
    size_t nth = 1;
    for (bool opened = false; !opened && nth < 30; ++nth) {
        // Arms a failure of the nth allocation from here on, so each round gets one step further
        // through init and open before it fails.
        hooks::fail_allocation(nth);
        {
            // The inner scope closes the stream before the allocations are counted; otherwise the
            // round that opens would still hold its memory.
            DtStream s(file);
            opened = s.opened;
            if (!opened) {
                EXPECT_EQ(s.block.plugin_data, nullptr) << nth;
            }
        }
        hooks::fail_allocation(0);
        EXPECT_EQ(hooks::outstanding_allocations(), before) << "allocation " << nth;
    }
    // The loop steps nth once more after the round that opens: with nine allocations, rounds 1 to
    // 9 fail, round 10 opens and nth ends at 11. Reaching 30 means that no round opened.
    EXPECT_GT(nth, 9u);  // record, two buffers, object, two channels, three texts
    EXPECT_LT(nth, 30u);
}

TEST(DtEndToEnd, StereoAndMonoTonesKeepPitchAndLengthThroughZbplay)
{
    std::string dir = zb::test::scratch_dir();
    // Both lengths are even, so the output has exactly as many frames as the sound and no added
    // silence.
    SvxSound chord = stereo(44100, 22050);
    SvxSound tone = mono(22050, 22050);
    tone.fibonacci = true;
    for (const auto &[name, sound] : {std::pair{"chord", chord}, std::pair{"tone", tone}}) {
        std::string path = dir + "/" + name + ".8svx";
        ASSERT_TRUE(zb::fixtures::write_file(path, zb::fixtures::svx_file(sound)));
        zb::test::RunResult r = zb::test::run({zb::test::zbplay(), "-q", path, "-o", path + ".wav"});
        ASSERT_EQ(r.exit_code, 0) << r.out;
        zb::test::Wav wav;
        ASSERT_TRUE(zb::test::read_wav(path + ".wav", wav));
        EXPECT_EQ(wav.rate, 22050u);
        EXPECT_EQ(wav.frames(), sound.left.size()) << name;
        EXPECT_NEAR(zb::test::dominant_frequency(zb::test::channel(wav.samples, wav.channels, 0), wav.rate), 440, 2);
        if (wav.channels == 2) {
            EXPECT_NEAR(zb::test::dominant_frequency(zb::test::channel(wav.samples, 2, 1), wav.rate), 660, 2);
        }
    }
}

// Fault: a stereo call returns pairs of frames, and the odd last frame of a
// body was dropped (7 frames played as 6, 1 as none).
TEST(DtEndToEnd, OddStereoBodiesComeOutWhole)
{
    for (uint32_t frames : {1u, 7u, 1001u}) {
        SCOPED_TRACE(frames);
        SvxSound sound = stereo(frames, 22050);
        std::string path = zb::test::scratch_dir() + "/odd.8svx";
        ASSERT_TRUE(zb::fixtures::write_file(path, zb::fixtures::svx_file(sound)));
        zb::test::RunResult r = zb::test::run({zb::test::zbplay(), "-q", path, "-o", path + ".wav"});
        ASSERT_EQ(r.exit_code, 0) << r.out;
        zb::test::Wav wav;
        ASSERT_TRUE(zb::test::read_wav(path + ".wav", wav));
        ASSERT_EQ(wav.channels, 2u);
        // The file interleaves left and right, so 7 frames give 14 values here, and with the
        // closing silence 16.
        std::vector<int16_t> expected;
        for (uint32_t i = 0; i < frames; ++i)
            expected.insert(expected.end(), {int16_t(sound.left[i] * 256), int16_t(sound.right[i] * 256)});
        expected.insert(expected.end(), {0, 0});  // the frame of silence that pairs the last one
        EXPECT_EQ(wav.samples, expected);
    }
}

TEST(DtEndToEnd, SoxMadeSoundPlays)
{
    std::string path = zb::test::scratch_dir() + "/sox.8svx";
    // A file written by another program checks the plug-in against something other than the
    // fixture's own idea of the format. Two seconds at 22050 Hz make the 44100 frames expected
    // below.
    zb::test::RunResult made =
        zb::test::run({"/usr/bin/sox", "-n", "-r", "22050", "-c", "1", "-b", "8", path, "synth", "2", "sine", "440"});
    ASSERT_EQ(made.exit_code, 0) << made.out;
    zb::test::RunResult r = zb::test::run({zb::test::zbplay(), "-q", path, "-o", path + ".wav"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    zb::test::Wav wav;
    ASSERT_TRUE(zb::test::read_wav(path + ".wav", wav));
    EXPECT_EQ(wav.rate, 22050u);
    EXPECT_EQ(wav.frames(), 44100u);
    EXPECT_NEAR(zb::test::dominant_frequency(zb::test::channel(wav.samples, 1, 0), 22050), 440, 2);
}

TEST(DtCorpus, EveryFilePlaysToItsEndWithItsPlayTime)
{
    std::vector<std::string> files = zb::test::corpus_files("8svx");
    ZB_REQUIRE_CORPUS(!files.empty(), "8svx files");
    for (const std::string &path : files) {
        std::ifstream in(path, std::ios::binary);
        // The empty braces stand for the end iterator and also keep this line from being read as a
        // function declaration.
        DtStream s(Bytes(std::istreambuf_iterator<char>(in), {}));
        ASSERT_EQ(s.opened, 1u) << path;
        // A channel's samples at the sound's own rate.
        size_t samples = drain(s).size();
        // The reported frequency is halved for stereo, so multiplying by the channel count
        // restores the sound's own rate: 22050 * 2 = 44100. The samples drained at that rate must
        // agree with the play time to within 2 ms.
        double rate = static_cast<double>(s.block.frequency) * s.block.channel_count;
        EXPECT_GT(samples, 0u) << path;
        EXPECT_NEAR(s.block.play_time_ms, samples * 1000.0 / rate, 2) << path;
    }
}

}  // namespace
