// The Musepack plug-in's sample conversion and its length and rate figures.
#include <gtest/gtest.h>

#include "coding/frame_conversion.h"
#include "mpc_stream.h"

namespace {

using namespace zb::mpc;

// The fixed-point values of the conversion's contract, with 14 fractional
// bits below the 16-bit range, as the library's float scale: value / 2^29.
TEST(MpcConversion, ShiftAndClampOnTheFloatScale)
{
    struct Case {
        float sample;
        int16_t expected;
    } const cases[] = {
        {0x20000000 / 536870912.0f, 32767},    // 1.0: above the range once shifted
        {-0x20000000 / 536870912.0f, -32768},  // -1.0
        {0x4000 / 536870912.0f, 1},
        {0x3FFF / 536870912.0f, 0},  // the shift drops the fraction
        {-1 / 536870912.0f, -1},     // arithmetically, towards minus infinity
        {2.5f, 32767},
        {-7.0f, -32768},
        {0.5f, 16384},
        {0.0f, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(zb::coding::float_to_16bit_floor(c.sample), c.expected) << c.sample;
}

TEST(MpcStreamInfo, PlayTimeAndBitRate)
{
    struct Case {
        uint32_t rate;
        uint64_t samples;
        double average_bitrate;
        uint32_t ms, kbps;
    } const cases[] = {
        {44100, 7960050, 177342.5, 180500, 177},  // 180.5 s
        {48000, 0, 0, 0, 0},                      // no length
        {0, 7960050, 177342.5, 0, 0},             // Fault: a rate of 0 divided by zero
    };
    for (const Case &c : cases) {
        mpc_streaminfo info{};
        info.sample_freq = c.rate;
        info.samples = c.samples;
        info.average_bitrate = c.average_bitrate;
        EXPECT_EQ(play_time_ms(info), c.ms) << c.rate << " Hz, " << c.samples;
        EXPECT_EQ(bitrate_kbps(info), c.kbps) << c.rate << " Hz, " << c.samples;
    }
}

}  // namespace
