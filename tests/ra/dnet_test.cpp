// The AC-3 glue: the byte order of "dnet" streams, the bias conversion, and
// frames walked by their own length through liba52. The frames are ffmpeg's
// encoding of a tone.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <iterator>
#include <memory>
#include <vector>

#include "dnet.h"
#include "fixtures/ra_file.h"

namespace {

using zb::fixtures::Bytes;
using zb::ra::DnetDecoder;
namespace rafile = zb::fixtures::ra;

// ffmpeg's AC-3 frames of a 1 kHz tone, in AC-3 byte order.
std::vector<Bytes> ac3_frames(uint32_t rate, uint32_t channels, double seconds)
{
    std::vector<Bytes> frames = rafile::packet_payloads(rafile::ffmpeg_realmedia("ac3", 1000, rate, channels, seconds));
    for (Bytes &frame : frames)
        DnetDecoder::swap_bytes(Bytes(frame).data(), frame.data(), static_cast<uint32_t>(frame.size()));
    return frames;
}

struct Decoder {
    Decoder() : state(std::make_unique<DnetDecoder>()) { EXPECT_TRUE(state->init()); }
    ~Decoder() { state->release(); }
    std::unique_ptr<DnetDecoder> state;
};

double rms(const int16_t *samples, size_t count)
{
    double sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / count);
}

TEST(DnetConversion, BiasBitsToSamples)
{
    struct Case {
        uint32_t bits;
        int16_t sample;
    } const cases[] = {
        {0x43C00000, 0},
        {0x43C07FFF, 32767},
        {0x43BF8000, -32768},
        {0x43C00001, 1},
        {0x43BFFFFF, -1},
        {0x43C08000, 32767},
        {0x43BF7FFF, -32768},
        {0x7F800000, 32767},
        {0x00000000, -32768},
        // Fault: compared as an unsigned word, a negative float (far below
        // the bias) came out as the highest sample.
        {0xBF800000, -32768},
        {0xC3C00000, -32768},
        {0xFF800000, -32768},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DnetDecoder::convert(std::bit_cast<float>(c.bits)), c.sample) << std::hex << c.bits;

    // The same values through a whole block, mono and stereo (the second
    // channel running through the table backwards), in frame order.
    const size_t count = std::size(cases);
    std::vector<float> first(256), second(256);
    for (size_t i = 0; i < 256; ++i) {
        first[i] = std::bit_cast<float>(cases[i % count].bits);
        second[i] = std::bit_cast<float>(cases[count - 1 - i % count].bits);
    }
    std::vector<int16_t> mono(257, 0x5A5A), stereo(513, 0x5A5A);
    DnetDecoder::convert_block(first.data(), second.data(), 1, mono.data());
    DnetDecoder::convert_block(first.data(), second.data(), 2, stereo.data());
    for (size_t i = 0; i < 256; ++i) {
        ASSERT_EQ(mono[i], cases[i % count].sample) << i;
        ASSERT_EQ(stereo[2 * i], cases[i % count].sample) << i;
        ASSERT_EQ(stereo[2 * i + 1], cases[count - 1 - i % count].sample) << i;
    }
    EXPECT_EQ(mono[256], 0x5A5A);
    EXPECT_EQ(stereo[512], 0x5A5A);
}

TEST(DnetConversion, SwapsTheBytesOfEveryWord)
{
    const uint8_t stored[] = {0x77, 0x0B, 0x34, 0x12};
    uint8_t swapped[4];
    DnetDecoder::swap_bytes(stored, swapped, 4);
    EXPECT_EQ(Bytes(swapped, swapped + 4), (Bytes{0x0B, 0x77, 0x12, 0x34}));
}

TEST(DnetDecoder, FramesGiveSixBlocksPerChannel)
{
    for (uint32_t channels : {1u, 2u}) {
        std::vector<Bytes> frames = ac3_frames(48000, channels, 0.5);
        ASSERT_GE(frames.size(), 4u);
        Bytes data = rafile::joined(frames);
        Decoder d;
        std::vector<int16_t> out(12288);
        uint32_t rate = 0;
        DnetDecoder::Walk walk =
            d.state->decode_frames(data.data(), static_cast<uint32_t>(data.size()), 2, channels, out.data(), rate);
        EXPECT_EQ(walk.frames, 2u);
        EXPECT_EQ(walk.samples, 2 * 1536 * channels);
        EXPECT_EQ(walk.consumed, frames[0].size() + frames[1].size());
        EXPECT_EQ(rate, 48000u);
    }
}

// Fault: frames were walked at the header's fixed size; at 44100 Hz their
// lengths differ by a word, and frames were split.
TEST(DnetDecoder, FramesAreWalkedByTheirOwnLengthAndACutFrameWaits)
{
    std::vector<Bytes> frames = ac3_frames(44100, 2, 0.5);
    ASSERT_GE(frames.size(), 4u);
    ASSERT_NE(frames[0].size(), frames[1].size()) << "44100 Hz frames vary in length";
    Bytes junk = {0x12, 0x34, 0x0B, 0x00, 0x77, 0x0B};  // no sync word on a word boundary
    Bytes data = rafile::joined({junk, frames[0], frames[1], frames[2]});
    data.resize(data.size() - frames[2].size() / 2);
    Decoder d;
    std::vector<int16_t> out(12288);
    uint32_t rate = 0;
    DnetDecoder::Walk walk =
        d.state->decode_frames(data.data(), static_cast<uint32_t>(data.size()), 4, 2, out.data(), rate);
    EXPECT_EQ(walk.frames, 2u);
    EXPECT_EQ(walk.samples, 2u * 3072);
    EXPECT_EQ(walk.consumed, junk.size() + frames[0].size() + frames[1].size()) << "the cut frame is left";
    EXPECT_EQ(rate, 44100u);
}

// Fault: the level that the library lowers for a downmix was carried from
// frame to frame, so a 5.1 stream faded away.
TEST(DnetDecoder, ADownmixKeepsItsLevel)
{
    std::vector<Bytes> frames = ac3_frames(48000, 6, 3);
    ASSERT_GE(frames.size(), 90u);
    Decoder d;
    std::vector<double> levels;
    std::vector<int16_t> out(3072);
    uint32_t rate = 0;
    for (const Bytes &frame : frames) {
        DnetDecoder::Walk walk =
            d.state->decode_frames(frame.data(), static_cast<uint32_t>(frame.size()), 1, 2, out.data(), rate);
        ASSERT_EQ(walk.samples, 3072u);
        levels.push_back(rms(out.data(), out.size()));
    }
    double early = levels[10], late = levels[levels.size() - 10];
    EXPECT_GT(early, 100.0);
    EXPECT_NEAR(late / early, 1.0, 0.05);
}

}  // namespace
