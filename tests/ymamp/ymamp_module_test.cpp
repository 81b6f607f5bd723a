// ZB_YMAmp.bin through the ZB_YMAmp bridge and the player stand-in: file
// kinds and play times, the slice rules (waits, DAC spreading, the mix),
// seeking, refused files, failed allocations and file operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fixtures/gym_fixture.h"
#include "host/plugin_set.h"
#include "host/stream.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "support/audio.h"
#include "support/test_paths.h"

namespace {

namespace fx = zb::fixtures::gym;
namespace hooks = zb::platform::testing;
using fx::CymStream;
using fx::GymStream;
using fx::Wrapping;
using zb::fixtures::Bytes;

constexpr int32_t kSlice = 1470;

class YmampModule : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        plugins_ = new zb::host::PluginSet;
        std::string error;
        ASSERT_TRUE(plugins_->load(zb::test::plugin_dir(), zb::host::kDefaultHostVersion, error)) << error;
    }
    static void TearDownTestSuite()
    {
        delete plugins_;
        plugins_ = nullptr;
    }
    void SetUp() override
    {
        zb::platform::set_progdir(zb::test::progdir());
        allocations_ = hooks::outstanding_allocations();
    }
    void TearDown() override
    {
        hooks::reset();
        EXPECT_EQ(hooks::outstanding_allocations(), allocations_) << "left allocated";
        EXPECT_EQ(hooks::module_copies(), 0u);
    }

    const zb::host::Plugin &bridge() { return *plugins_->find("ZB_YMAmp"); }

    std::string write(const std::string &name, const Bytes &bytes)
    {
        std::string path = dir_ + "/" + name;
        EXPECT_TRUE(zb::fixtures::write_file(path, bytes));
        return path;
    }

    // Opens `bytes` written as `name`; null when the open fails.
    std::unique_ptr<zb::host::Stream> open(const std::string &name, const Bytes &bytes)
    {
        auto stream = std::make_unique<zb::host::Stream>(bridge());
        std::string error;
        if (!stream->open(write(name, bytes), 1, error))
            return nullptr;
        return stream;
    }

    // Every slice until the end (at most `limit`), interleaved.
    static std::vector<int16_t> play(zb::host::Stream &stream, int *calls = nullptr, int limit = 100000)
    {
        std::vector<int16_t> samples;
        int n = 0;
        int32_t frames;
        while (n < limit && (frames = stream.decode(samples)) > 0) {
            EXPECT_EQ(frames, kSlice);
            ++n;
        }
        if (calls)
            *calls = n;
        return samples;
    }

    static zb::host::PluginSet *plugins_;
    std::string dir_ = zb::test::scratch_dir();
    size_t allocations_ = 0;
};

zb::host::PluginSet *YmampModule::plugins_ = nullptr;

Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<double> side(const std::vector<int16_t> &samples, int which)
{
    return zb::test::channel(samples, 2, uint32_t(which));
}

TEST_F(YmampModule, CarriesItsVersionString)
{
    std::ifstream module(zb::test::plugin_dir() + "/data/ZB_YMAmp.bin", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(module)), {});
    EXPECT_NE(bytes.find(std::string("$VER: ZB_YMAmp.bin 1.1 (17.3.2008)") + '\0'), std::string::npos);
}

// The kind follows the header and the name: the same 60 waits are 2 s as
// CYM and 1 s as GYM.
TEST_F(YmampModule, KindAndPlayTime)
{
    Bytes waits = CymStream().wait(60).bytes();
    Bytes gym120 = GymStream().wait(120).bytes();
    const struct {
        const char *name;
        Bytes bytes;
        uint32_t ms;
        int calls;
    } cases[] = {
        {"tune.cym", waits, 2000, 59},  // the first slice runs to the second wait
        {"tune.CYM", waits, 2000, 59},
        {"tune.gym", waits, 1000, 30},
        {"tune.cym.gym", waits, 1000, 30},
        {"tune", waits, 1000, 30},  // Fault: no "." used to read past the name; now GYM
        {"header.cym", fx::gym_file(waits, Wrapping::Header), 1000, 30},
        {"bare.gym", gym120, 2000, 60},
        {"header.gym", fx::gym_file(gym120, Wrapping::Header), 2000, 60},
        {"packed.gym", fx::gym_file(gym120, Wrapping::Packed), 2000, 60},
        // A command cut short by the end ends the stream unexecuted.
        {"cut.gym", GymStream().wait(2).raw({0x01, 0x2A}).bytes(), 33, 1},
        {"cut.cym", CymStream().wait(2).bytes() + Bytes{0x08}, 66, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto stream = open(c.name, c.bytes);
        ASSERT_TRUE(stream);
        EXPECT_EQ(stream->block().play_time_ms, c.ms);
        EXPECT_EQ(stream->block().frequency, 44100u);
        int calls = 0;
        play(*stream, &calls);
        EXPECT_EQ(calls, c.calls);
        std::vector<int16_t> more;
        EXPECT_EQ(stream->decode(more), 0) << "stays at the end";
    }
}

// Each DAC byte of a slice sounds for an even share of it; the 1471st and
// later bytes of a slice are dropped.
TEST_F(YmampModule, DacBytesSpreadOverTheSlice)
{
    GymStream three;
    three.dac_enable().dac(0xFF).dac(0x80).dac(0x00).wait(2);
    auto stream = open("dac.gym", three.bytes());
    ASSERT_TRUE(stream);
    std::vector<int16_t> out = play(*stream);
    ASSERT_EQ(out.size(), size_t(2 * kSlice));
    for (int i = 0; i < kSlice; ++i) {
        int16_t expected = i < 490 ? 16256 : i < 980 ? 0 : -16384;
        ASSERT_EQ(out[2 * i], expected) << i;
        ASSERT_EQ(out[2 * i + 1], expected) << i;
    }

    GymStream many;
    many.dac_enable();
    for (int i = 0; i < kSlice; ++i)
        many.dac(0xFF);
    for (int i = 0; i < 10; ++i)
        many.dac(0x00);
    stream = open("many.gym", many.wait(2).bytes());
    ASSERT_TRUE(stream);
    out = play(*stream);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 16256; }));
}

// The mix: the PSG halved, added to the FM, doubled and clamped. Three PSG
// tones in phase at full level give 32766; with the DAC at 0xFF the sum
// clamps at 32767.
TEST_F(YmampModule, GymMix)
{
    GymStream psg;
    for (int c = 0; c < 3; ++c)
        psg.psg_tone(c, 0x200);
    auto stream = open("psg.gym", GymStream(psg).wait(60).bytes());
    ASSERT_TRUE(stream);
    std::vector<int16_t> out = play(*stream);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 32766);
    EXPECT_EQ(*std::min_element(out.begin(), out.end()), 0);

    GymStream both = psg;
    both.dac_enable().dac(0xFF);
    stream = open("both.gym", both.wait(60).bytes());
    ASSERT_TRUE(stream);
    out = play(*stream);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 32767);
    EXPECT_EQ(*std::min_element(out.begin(), out.end()), 16256);
}

// FM, PSG and the whole GYM path: each chip's tone at its pitch.
TEST_F(YmampModule, GymTonesAtTheirPitch)
{
    const struct {
        const char *what;
        GymStream stream;
        double hz;
    } cases[] = {
        {"fm", GymStream().fm_tone(3, 1083, 4), 440.12},
        {"psg", GymStream().psg_tone(1, 254, 0), 440.40},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto stream = open("tone.gym", fx::gym_file(GymStream(c.stream).wait(120).bytes(), Wrapping::Packed));
        ASSERT_TRUE(stream);
        std::vector<int16_t> out = play(*stream);
        EXPECT_NEAR(zb::test::dominant_frequency(side(out, 0), 44100), c.hz, 0.05);
        EXPECT_NEAR(zb::test::dominant_frequency(side(out, 1), 44100), c.hz, 0.05);
    }
}

TEST_F(YmampModule, CymTones)
{
    auto stream = open("tone.cym", CymStream().tone(2, 0x4A).wait(61).bytes());
    ASSERT_TRUE(stream);
    std::vector<int16_t> out = play(*stream);
    EXPECT_NEAR(zb::test::dominant_frequency(side(out, 0), 44100), 439.98, 0.05);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 8192);

    // Fault: four full carriers in phase wrapped to -32768 at the peak.
    stream = open("full.cym", CymStream().tone(0, 0x4A, 0xF, 7).wait(10).bytes());
    ASSERT_TRUE(stream);
    out = play(*stream);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 32767);
}

// After the seek to 1 s the slice starts right after the 60th wait, where
// the whole decode's 31st slice starts: each wait k is followed by the DAC
// byte k.
// Fault: the target was rounded down to 960 ms, 57 waits, three frames
// before the second asked.
TEST_F(YmampModule, SeekLandsAfterItsWait)
{
    GymStream s;
    s.dac_enable();
    for (int k = 0; k < 200; ++k)
        s.dac(k).wait();
    auto level = [](int byte) { return int16_t((byte - 128) * 64 * 2); };
    const struct {
        Wrapping wrapping;
    } wrappings[] = {{Wrapping::Bare}, {Wrapping::Packed}};
    for (const auto &w : wrappings) {
        auto stream = open("seek.gym", fx::gym_file(s.bytes(), w.wrapping));
        ASSERT_TRUE(stream);
        std::vector<int16_t> out;
        ASSERT_EQ(stream->decode(out), kSlice);
        EXPECT_EQ(out.front(), level(0));
        EXPECT_EQ(out.back(), level(1));
        EXPECT_EQ(stream->seek(1), 1);
        out.clear();
        ASSERT_EQ(stream->decode(out), kSlice);
        EXPECT_EQ(out.front(), level(60));
        EXPECT_EQ(out.back(), level(61));

        // Within the last second of the 3.333-s tune the stream plays the
        // waits after 3 s (rounded to 180 waits), then ends and stays ended.
        EXPECT_EQ(stream->seek(3), 3);
        int slices = 0;
        while (stream->decode(out) > 0)
            ++slices;
        EXPECT_EQ(slices, 10) << "waits 181 to 200, two a slice";
        EXPECT_EQ(stream->decode(out), 0);
        // At or past the end the bridge answers past the end and leaves
        // the module where it was (fault: seconds x 1000 overflowed 32 bits
        // and could land anywhere); a seek back plays again.
        EXPECT_EQ(stream->seek(4), -2);
        EXPECT_EQ(stream->seek(4294968), -2);
        EXPECT_EQ(stream->decode(out), 0);
        stream->seek(0);
        out.clear();
        ASSERT_EQ(stream->decode(out), kSlice);
        EXPECT_EQ(out.front(), level(0));
    }
}

TEST_F(YmampModule, CymSeekCountsTwoWaitsPerSlice)
{
    // The first slice runs to the second wait and each later one to the
    // next, so the slice at 1 s follows wait 31. Each wait is followed by a
    // key code, A5 after an odd wait and A4 after an even one, and the voice
    // is set up only at the start: the seek keeps the writes it skips.
    // Fault: the seek ran none of the skipped writes and landed after wait
    // 28; the voice set up by the first slice played the key code after it.
    CymStream s;
    s.tone(0, 0x4A);
    for (int k = 0; k < 70; ++k)
        s.wait().write(0x28, k % 2 ? 0x4A : 0x5A);
    auto stream = open("seek.cym", s.bytes());
    ASSERT_TRUE(stream);
    std::vector<int16_t> out;
    stream->seek(1);
    ASSERT_EQ(stream->decode(out), kSlice);
    EXPECT_NEAR(zb::test::dominant_frequency(side(out, 0), 44100), 879.96, 6.0);
    stream->seek(2);
    out.clear();
    ASSERT_EQ(stream->decode(out), kSlice);
    EXPECT_NEAR(zb::test::dominant_frequency(side(out, 0), 44100), 879.96, 6.0) << "after wait 61, a key code 0x5A";
}

// Refused files, each with what the open leaves behind checked at tear-down.
TEST_F(YmampModule, RefusedFiles)
{
    Bytes header_only = fx::gymx_header(0);
    Bytes not_zlib = fx::gymx_header(100);
    not_zlib.insert(not_zlib.end(), 50, 0x42);
    Bytes huge = fx::gymx_header(0x7FFFFFFF);
    Bytes packed = fx::zlib_pack(GymStream().wait(10).bytes());
    huge.insert(huge.end(), packed.begin(), packed.end());
    Bytes too_small = fx::gymx_header(5);
    too_small.insert(too_small.end(), packed.begin(), packed.end());
    const struct {
        const char *name;
        Bytes bytes;
    } cases[] = {
        {"empty.gym", {}},
        {"empty.cym", {}},
        {"header_only.gym", header_only},  // Fault: the stream length wrapped below 428 bytes
        {"short_header.gym", Bytes(header_only.begin(), header_only.begin() + 100)},
        {"not_zlib.gym", not_zlib},
        {"huge.gym", huge},  // Fault: the declared size drove the allocation
        {"too_small.gym", too_small},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(open(c.name, c.bytes));
        EXPECT_EQ(hooks::outstanding_allocations(), allocations_);
    }
}

// Fault: 64 MiB of CYM waits last 2.2e9 ms, which overflowed the play
// time; it now holds at 2^31 - 1. A byte more is refused: files above
// 64 MiB are not read.
TEST_F(YmampModule, LargestFileAndPlayTime)
{
    Bytes waits(64 << 20, 0x00);
    auto stream = open("long.cym", waits);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->block().play_time_ms, 2147483647u);
    stream.reset();
    waits.push_back(0x00);
    EXPECT_FALSE(open("longer.cym", waits));
}

TEST_F(YmampModule, PackedStreamOfNothingOpensAndEnds)
{
    Bytes file = fx::gymx_header(1);
    Bytes packed = fx::zlib_pack({});
    file.insert(file.end(), packed.begin(), packed.end());
    auto stream = open("nothing.gym", file);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->block().play_time_ms, 0u);
    std::vector<int16_t> out;
    EXPECT_EQ(stream->decode(out), 0);
}

// Every allocation and every file operation of an open failing in turn:
// the open fails cleanly, and the close leaves nothing allocated.
TEST_F(YmampModule, FailuresAtEveryStep)
{
    const struct {
        const char *name;
        Bytes bytes;
        size_t module_allocations;  // the module's own: file, unpacked, render, PSG and DAC buffers
        bool has_header;            // not rewound after the header is read
    } files[] = {
        {"tone.cym", CymStream().tone(0, 0x4A).wait(4).bytes(), 3, false},
        {"tone.gym", fx::gym_file(GymStream().fm_tone(0, 1083, 4).psg_tone(0, 254).wait(4).bytes(), Wrapping::Packed),
         6, true},
    };
    for (const auto &f : files) {
        SCOPED_TRACE(f.name);
        std::string path = write(f.name, f.bytes);
        size_t refused = 0;
        for (size_t nth = 1; nth <= 40; ++nth) {
            hooks::fail_allocation(nth);
            zb::host::Stream stream(bridge());
            std::string error;
            if (stream.open(path, 1, error)) {
                std::vector<int16_t> out;
                EXPECT_EQ(stream.decode(out), kSlice);
            } else {
                ++refused;
            }
            hooks::fail_allocation(0);
            stream.close();
            ASSERT_EQ(hooks::outstanding_allocations(), allocations_) << "failing allocation " << nth;
        }
        EXPECT_GE(refused, f.module_allocations);
        // The open reads the header, takes the size, rewinds a file
        // without a GYMX header and reads the stream: any of these failing
        // fails it; a later operation failing changes nothing.
        using Op = hooks::FileOp;
        const struct {
            Op op;
            size_t nth;
            bool opens;
        } steps[] = {{Op::Open, 1, false}, {Op::Open, 2, true},  {Op::Read, 1, false},
                     {Op::Read, 2, false}, {Op::Read, 3, true},  {Op::Seek, 1, f.has_header},
                     {Op::Seek, 2, true},  {Op::Size, 1, false}, {Op::Size, 2, true}};
        for (const auto &step : steps) {
            SCOPED_TRACE(int(step.op) * 10 + int(step.nth));
            hooks::fail_file_operation(step.op, step.nth);
            zb::host::Stream stream(bridge());
            std::string error;
            EXPECT_EQ(stream.open(path, 1, error), step.opens);
            if (step.opens) {
                std::vector<int16_t> out;
                EXPECT_EQ(stream.decode(out), kSlice);
            }
            stream.close();
            hooks::reset();
            ASSERT_EQ(hooks::outstanding_allocations(), allocations_);
        }
    }
}

TEST_F(YmampModule, TwoStreamsAtOnceSoundAsEachAlone)
{
    Bytes cym = CymStream().tone(0, 0x4A).tone(1, 0x3E, 0x5, 4).wait(20).bytes();
    Bytes gym =
        fx::gym_file(GymStream().fm_tone(0, 1083, 4).psg_tone(2, 300).psg_noise(5).wait(20).bytes(), Wrapping::Header);
    auto alone_cym = open("a.cym", cym);
    auto alone_gym = open("a.gym", gym);
    ASSERT_TRUE(alone_cym && alone_gym);
    std::vector<int16_t> cym_alone = play(*alone_cym), gym_alone = play(*alone_gym);
    alone_cym.reset();
    alone_gym.reset();

    auto first = open("b.gym", gym);
    auto second = open("c.gym", gym);
    auto third = open("b.cym", cym);
    ASSERT_TRUE(first && second && third);
    // Interleaved, call by call, until all three have ended.
    std::vector<int16_t> a, b, c;
    for (bool more = true; more;) {
        more = first->decode(a) > 0;
        more = second->decode(b) > 0 || more;
        more = third->decode(c) > 0 || more;
    }
    EXPECT_EQ(a, gym_alone);
    EXPECT_EQ(b, gym_alone);
    EXPECT_EQ(c, cym_alone);
}

}  // namespace
