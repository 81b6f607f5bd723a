// The G.721 and G.723 sample decoders on their own.
#include <gtest/gtest.h>

#include <random>

#include "g72x.h"

namespace {

struct Width {
    int bits;
    g72x_decoder decode;
    int leak;  // the zero predictor's leak shift
};

const Width kWidths[] = {
    {2, g72x_decode_g723_16, 8},
    {3, g72x_decode_g723_24, 8},
    {4, g72x_decode_g721, 8},
    {5, g72x_decode_g723_40, 9},
};

TEST(G72x, SilenceFromTheInitialStateStaysSilent)
{
    // Code 0 of the 4-bit coding reconstructs a zero difference, and the
    // predictors of a fresh state estimate zero.
    g72x_state state;
    g72x_init_state(&state);
    for (int i = 0; i < 4000; ++i)
        ASSERT_EQ(g72x_decode_g721(0, &state), 0) << "sample " << i;
}

TEST(G72x, CodesAreTakenModuloTheirWidth)
{
    for (const Width &width : kWidths) {
        g72x_state plain;
        g72x_state high;
        g72x_init_state(&plain);
        g72x_init_state(&high);
        std::mt19937 random(width.bits);
        for (int i = 0; i < 500; ++i) {
            int code = static_cast<int>(random() % (1u << width.bits));
            ASSERT_EQ(width.decode(code, &plain), width.decode(code | 0x40, &high)) << width.bits << " bits";
        }
    }
}

TEST(G72x, FiveBitCodingLeaksItsZeroPredictorBy9)
{
    // The 5-bit decoder keeps the reference code's slower leak (>> 9, the
    // others >> 8): after a code that reconstructs a zero difference, each
    // zero-predictor coefficient loses exactly b >> leak.
    for (const Width &width : kWidths) {
        if (width.bits == 2)
            continue;  // every 2-bit code reconstructs a non-zero difference
        g72x_state state;
        g72x_init_state(&state);
        std::mt19937 random(7);
        for (int i = 0; i < 200; ++i)
            width.decode(static_cast<int>(random() % (1u << width.bits)), &state);
        state.td = 0;  // no transition resets the coefficients
        g72x_state before = state;
        width.decode(0, &state);  // code 0 reconstructs zero in these widths
        int moved = 0;
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(state.b[k], before.b[k] - (before.b[k] >> width.leak)) << width.bits << " bits, b[" << k << "]";
            moved += before.b[k] >> 8 != before.b[k] >> 9;
        }
        EXPECT_GT(moved, 0) << "the coefficients tell the two leaks apart";
    }
}

TEST(G72x, RandomCodesStayWithinTheStateRanges)
{
    // Random codes drive every adaptation path; the sanitizer build checks
    // the arithmetic, and the scale factors stay within their limits.
    for (const Width &width : kWidths) {
        std::mt19937 random(99);
        g72x_state state;
        g72x_init_state(&state);
        for (int i = 0; i < 100000; ++i) {
            width.decode(static_cast<int>(random()), &state);
            ASSERT_GE(state.yu, 544);
            ASSERT_LE(state.yu, 5120);
            ASSERT_LE(state.yl, 5120 << 6);
        }
    }
}

}  // namespace
