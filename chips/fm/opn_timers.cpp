/*
 * Keeps two timers' periods, counts and flags behind one interrupt line. Register writes load
 * periods and start or stop the counts, while overflows raise flags through set_status, which like
 * reset_status settles the line from status and irq_mask.
 */
#include "opn_timers.h"

namespace zb::fm {

void OpnTimers::write(uint8_t reg, uint8_t value)
{
    switch (reg) {
    case 0x24:
        timer_a = (timer_a & 3) | (value << 2);
        break;
    case 0x25:
        timer_a = (timer_a & 0x3FC) | (value & 3);
        break;
    case 0x26:
        timer_b = value;
        break;
    case 0x27:
        mode = value;
        if (value & 0x20)
            reset_status(2);
        if (value & 0x10)
            reset_status(1);
        // Only a stopped timer is loaded, so rewriting the mode leaves a running count alone.
        if (!(value & 2))
            timer_b_count = 0;
        else if (timer_b_count == 0)
            timer_b_count = timer_b_period();
        if (!(value & 1))
            timer_a_count = 0;
        else if (timer_a_count == 0)
            timer_a_count = timer_a_period();
        break;
    default:
        break;
    }
}

void OpnTimers::set_status(uint8_t bits)
{
    status |= bits;
    if (!irq && (status & irq_mask))
        irq = 1;
}

void OpnTimers::reset_status(uint8_t bits)
{
    status &= static_cast<uint8_t>(~bits);
    if (irq && !(status & irq_mask))
        irq = 0;
}

void OpnTimers::timer_a_over()
{
    if (mode & 0x04)
        set_status(1);
}

void OpnTimers::timer_b_over()
{
    if (mode & 0x08)
        set_status(2);
}

}  // namespace zb::fm
