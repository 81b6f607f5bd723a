// The OPN chips' timers A and B with their status flags and interrupt line,
// and the mode register 0x27 that also selects channel 3's special and CSM
// modes. Each chip counts in its own unit: `count_shift` fraction bits on
// counts of 1024 - A and (256 - B) x 16; a count of 0 is a stopped timer.
// Who counts down, and how a count is reloaded, is the chip's.
#ifndef CHIPS_FM_OPN_TIMERS_H
#define CHIPS_FM_OPN_TIMERS_H

#include <cstdint>

namespace zb::fm {

struct OpnTimers {
    uint8_t count_shift;
    uint8_t irq;       // interrupt line, 0 or 1
    uint8_t irq_mask;  // status bits that raise it
    uint8_t status;    // bit 0 timer A overflowed, bit 1 timer B
    uint32_t mode;     // register 0x27
    int32_t timer_a;   // 10 bits
    int32_t timer_b;   // 8 bits
    int64_t timer_a_count, timer_b_count;

    // Registers 0x24 to 0x27.
    void write(uint8_t reg, uint8_t value);
    // Status bits set raise the line when it is low; cleared, lower it when
    // no enabled bit is left.
    void set_status(uint8_t bits);
    void reset_status(uint8_t bits);
    // An overflow sets the timer's flag when its mode bit enables it.
    void timer_a_over();
    void timer_b_over();

    int64_t timer_a_period() const { return int64_t{1024 - timer_a} << count_shift; }
    int64_t timer_b_period() const { return int64_t{(256 - timer_b) * 16} << count_shift; }
    bool channel3_special() const { return mode & 0xC0; }  // special or CSM
    bool csm() const { return mode & 0x80; }
};

}  // namespace zb::fm

#endif
