// The four root counters: three programmable ones and the vertical blank
// that paces the program. They are not ticked per instruction: each keeps
// the distance in cycles to its next event, and the interpreter calls
// update() once the nearest event is due.
#ifndef ENGINES_PSF_ROOT_COUNTERS_H
#define ENGINES_PSF_ROOT_COUNTERS_H

#include <array>
#include <cstdint>

namespace zb::psf {

class Console;

constexpr uint32_t kCyclesPerSecond = 16934400;  // 384 per output sample at 44100 Hz
constexpr uint32_t kVblankRate = 0x89d00;        // cycles per two ticks: one blank is 282240 cycles
constexpr uint32_t kNoEvent = 0xffffffff;

class RootCounters {
public:
    explicit RootCounters(Console &console) : console_(console) {}

    void init();
    // Runs the counters whose event is due, raising their interrupts.
    void update();
    bool due(uint32_t cycle) const { return cycle - last_check_ >= nearest_; }
    // Jumps the cycle counter to the next event (a program waiting in a
    // one-instruction loop).
    void idle_skip();
    // Before every instruction: mixes the cycles gone by once more than 15
    // have passed; false when the song has ended.
    bool spu_step(uint32_t cycle) { return cycle - last_mix_ <= 15 || mix(cycle); }

    uint32_t read_count(uint32_t i) const;
    uint32_t mode(uint32_t i) const { return counters_[i].mode; }
    uint32_t target(uint32_t i) const { return counters_[i].target; }
    void write_count(uint32_t i, uint32_t value);
    void write_mode(uint32_t i, uint32_t value);
    void write_target(uint32_t i, uint32_t value);

private:
    struct Counter {
        uint32_t count = 0;
        uint32_t mode = 0;
        uint32_t target = 0;
        uint32_t start_cycle = 0;
        uint32_t distance = kNoEvent;
        uint32_t rate = 1;
        uint32_t irq_bits = 0;
    };
    bool mix(uint32_t cycle);
    uint32_t distance_of(uint32_t i) const;
    void find_nearest();
    void restart(uint32_t i);

    Console &console_;
    std::array<Counter, 4> counters_{};
    uint32_t last_check_ = 0;
    uint32_t nearest_ = 0;
    uint32_t last_mix_ = 0;
};

}  // namespace zb::psf

#endif
