// The OPN timer block shared by the YM2203 and YM2612: loading and
// stopping by register 0x27, the flags an overflow sets only when enabled,
// and the interrupt line that follows them.
#include <gtest/gtest.h>

#include "opn_timers.h"

namespace {

using zb::fm::OpnTimers;

OpnTimers timers_with(uint8_t count_shift)
{
    OpnTimers timers{};
    timers.count_shift = count_shift;
    timers.irq_mask = 3;
    return timers;
}

TEST(OpnTimers, LoadsCountsInTheChipsUnitAndStops)
{
    for (uint8_t shift : {0, 16}) {
        OpnTimers t = timers_with(shift);
        t.write(0x24, 0xFF);  // A = 0x3FC | ...
        t.write(0x25, 0x01);  // ... 1: A = 0x3FD
        t.write(0x26, 0xF0);
        t.write(0x27, 0x03);
        EXPECT_EQ(t.timer_a, 0x3FD);
        EXPECT_EQ(t.timer_a_count, int64_t{1024 - 0x3FD} << shift);
        EXPECT_EQ(t.timer_b_count, int64_t{(256 - 0xF0) * 16} << shift);
        t.timer_a_count = 5;  // running: a second load keeps the count
        t.write(0x27, 0x03);
        EXPECT_EQ(t.timer_a_count, 5);
        t.write(0x27, 0x00);
        EXPECT_EQ(t.timer_a_count, 0);
        EXPECT_EQ(t.timer_b_count, 0);
    }
}

TEST(OpnTimers, OverflowsSetEnabledFlagsAndTheLine)
{
    OpnTimers t = timers_with(0);
    t.write(0x27, 0x01);  // A loaded, flags not enabled
    t.timer_a_over();
    t.timer_b_over();
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(t.irq, 0);

    t.write(0x27, 0x0C);  // both flags enabled
    t.timer_a_over();
    EXPECT_EQ(t.status, 1);
    EXPECT_EQ(t.irq, 1);
    t.timer_b_over();
    EXPECT_EQ(t.status, 3);

    t.write(0x27, 0x1C);  // clear A's flag: B's keeps the line up
    EXPECT_EQ(t.status, 2);
    EXPECT_EQ(t.irq, 1);
    t.write(0x27, 0x2C);
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(t.irq, 0);
}

TEST(OpnTimers, ModeBitsSelectChannel3Modes)
{
    OpnTimers t = timers_with(0);
    t.write(0x27, 0x40);
    EXPECT_TRUE(t.channel3_special());
    EXPECT_FALSE(t.csm());
    t.write(0x27, 0x80);
    EXPECT_TRUE(t.channel3_special());
    EXPECT_TRUE(t.csm());
    t.write(0x27, 0x00);
    EXPECT_FALSE(t.channel3_special());
}

}  // namespace
