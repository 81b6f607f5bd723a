// The layout the stand-in reads from an opened block, and the rates a WAVE
// header cannot carry: 0, or a byte rate (rate x channels x 2) past its 32
// bits, worked out in 64 bits also where the rate is doubled.
#include <gtest/gtest.h>

#include "host/sample_layout.h"

namespace {

using zb::host::SampleLayout;
using Kind = SampleLayout::Kind;

// How a row hands over its samples: one buffer with the interleaved flag set, the same buffer
// given for left and right, or a buffer for each.
enum class Buffers { Interleaved, OneForBoth, Two };

TEST(SampleLayout, ReadFromTheBlockWithTheRatesAWavHolds)
{
    const struct {
        const char *what;
        // The rate as the block states it; the rows without the interleaved flag expect twice this
        // value in the layout.
        uint32_t frequency;
        uint32_t channel_count;
        Buffers buffers;
        Kind kind;
        // Can differ from the block's count: 0 becomes 1, and two channels sharing one buffer
        // become 1 at twice the rate.
        uint32_t channels;
        // 0 also stands for a doubled rate that 32 bits cannot hold: 0x80000000 doubled is 2^32,
        // so the row expects 0 and no fit.
        uint32_t rate;
        bool fits_wav;
    } cases[] = {
        {"interleaved stereo", 44100, 2, Buffers::Interleaved, Kind::Interleaved, 2, 44100, true},
        {"no channel count is mono", 8000, 0, Buffers::Interleaved, Kind::Interleaved, 1, 8000, true},
        {"one buffer for both channels", 22050, 2, Buffers::OneForBoth, Kind::DoubleRateMono, 1, 44100, true},
        {"two channel buffers", 11025, 2, Buffers::Two, Kind::Planar, 2, 22050, true},
        {"rate 0", 0, 2, Buffers::Interleaved, Kind::Interleaved, 2, 0, false},
        {"rate 0, doubled", 0, 2, Buffers::Two, Kind::Planar, 2, 0, false},
        // In 32 bits these double to 44100 and to 0.
        {"doubled past 32 bits", 0x80000000u + 22050, 2, Buffers::OneForBoth, Kind::DoubleRateMono, 1, 0, false},
        {"doubled to 2^32", 0x80000000u, 2, Buffers::Two, Kind::Planar, 2, 0, false},
        // The byte rate is even: 2^32 - 2 is the largest the header holds.
        {"byte rate 2^32 - 2", 0x7FFFFFFF, 1, Buffers::Interleaved, Kind::Interleaved, 1, 0x7FFFFFFF, true},
        {"byte rate 2^32", 0x80000000u, 1, Buffers::Interleaved, Kind::Interleaved, 1, 0x80000000u, false},
        {"stereo, byte rate 2^32 - 4", 0x3FFFFFFF, 2, Buffers::Interleaved, Kind::Interleaved, 2, 0x3FFFFFFF, true},
        {"stereo, byte rate 2^32", 0x40000000, 2, Buffers::Interleaved, Kind::Interleaved, 2, 0x40000000, false},
        {"doubled mono, byte rate 2^32 - 4", 0x3FFFFFFF, 2, Buffers::OneForBoth, Kind::DoubleRateMono, 1, 0x7FFFFFFE,
         true},
        {"doubled mono, byte rate 2^32", 0x40000000, 2, Buffers::OneForBoth, Kind::DoubleRateMono, 1, 0x80000000u,
         false},
        {"two buffers, byte rate 2^32 - 8", 0x1FFFFFFF, 2, Buffers::Two, Kind::Planar, 2, 0x3FFFFFFE, true},
        {"two buffers, byte rate 2^32", 0x20000000, 2, Buffers::Two, Kind::Planar, 2, 0x40000000, false},
        {"a product past 64 bits", 0xFFFFFFFF, 0xFFFFFFFF, Buffers::Interleaved, Kind::Interleaved, 0xFFFFFFFF,
         0xFFFFFFFF, false},
    };
    // Never filled, as the rows differ only in which of the two addresses the block holds.
    int16_t left[2], right[2];
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Zeroed anew for each row, so no field carries over from the row before.
        Zumbra block{};
        block.frequency = c.frequency;
        block.channel_count = c.channel_count;
        block.interleaved = c.buffers == Buffers::Interleaved;
        block.pcm_buffer = left;
        // Interleaved rows get equal pointers too, just like OneForBoth, so only the flag set
        // above tells these two apart.
        block.pcm_right = c.buffers == Buffers::Two ? right : left;
        SampleLayout layout = zb::host::read_layout(block, {}, {});
        EXPECT_EQ(layout.kind, c.kind);
        EXPECT_EQ(layout.channels, c.channels);
        EXPECT_EQ(layout.rate, c.rate);
        // The fit goes by the layout's rate, after doubling: two buffers at 0x20000000 give
        // 0x40000000 x 2 channels x 2 bytes = 2^32, one past the largest 32-bit value.
        EXPECT_EQ(layout.fits_wav(), c.fits_wav);
    }
}

}  // namespace
