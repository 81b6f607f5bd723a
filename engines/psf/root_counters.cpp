/*
 * Keeps four counters as a start cycle and a distance to the next event, instead of ticking them
 * each cycle. Writing a register restarts its counter and recomputes the nearest event, update
 * handles the events that have come due and raises their interrupts, and reads derive the count
 * from elapsed cycles. The CPU's cycle counter is the shared clock, which idle_skip can move
 * forward.
 */
#include "root_counters.h"

#include "console.h"

namespace zb::psf {

namespace {
constexpr uint32_t kVblank = 3;
}

void RootCounters::init()
{
    counters_ = {};
    for (uint32_t i = 0; i < 3; ++i)
        counters_[i].irq_bits = 0x10u << i;
    Counter &vblank = counters_[kVblank];
    vblank.irq_bits = irq::kVblank;
    vblank.mode = 0x58;
    vblank.target = 1;
    vblank.rate = kVblankRate;
    uint32_t cycle = console_.cpu.state.cycle;
    for (uint32_t i = 0; i < 4; ++i) {
        // The distances need mode, target and rate, so those are set before this loop.
        counters_[i].start_cycle = cycle;
        counters_[i].distance = distance_of(i);
    }
    find_nearest();
    last_mix_ = 0;
}

// Cycles from the last restart to the counter's next event (32-bit products).
uint32_t RootCounters::distance_of(uint32_t i) const
{
    const Counter &c = counters_[i];
    if (!(c.mode & 0x30) || (i == 2 && (c.mode & 1)))
        return kNoEvent;
    // A counter gains two counts per `rate` cycles, hence the halving: rate 8, target 100 and
    // count 0 give 400 cycles.
    if (c.mode & 0x10)
        return c.rate * (c.target - c.count) / 2;
    return c.rate * (0xffff - c.count) / 2;
}

void RootCounters::find_nearest()
{
    uint32_t cycle = console_.cpu.state.cycle;
    nearest_ = kNoEvent;
    for (const Counter &c : counters_) {
        if (c.distance == kNoEvent)
            continue;
        // The signed view of the wrapped difference tells an overdue event (negative) from a
        // future one, even across a wrap of the clock.
        int32_t left = static_cast<int32_t>(c.distance + c.start_cycle - cycle);
        if (left < 0) {
            nearest_ = 0;
            break;
        }
        if (static_cast<uint32_t>(left) < nearest_)
            nearest_ = static_cast<uint32_t>(left);
    }
    last_check_ = cycle;
}

void RootCounters::update()
{
    uint32_t cycle = console_.cpu.state.cycle;
    for (uint32_t i : {kVblank, 0u, 1u, 2u}) {
        Counter &c = counters_[i];
        if (c.distance == kNoEvent || cycle - c.start_cycle < c.distance)
            continue;
        // The new period starts at the current cycle, not at the moment the event was due, so
        // lateness is not made up.
        c.start_cycle = cycle;
        if (i == kVblank) {
            c.distance = distance_of(i);
        } else {
            c.count = 0;
            c.distance = (c.mode & 0x10) ? c.rate * c.target / 2 : c.rate * 0xffff / 2;
            // Without mode bit 6 the counter fires once and then stays silent until a register
            // write restarts it.
            if (!(c.mode & 0x40))
                c.distance = kNoEvent;
        }
        console_.hardware.raise(c.irq_bits);
    }
    find_nearest();
}

void RootCounters::idle_skip()
{
    uint32_t cycle = console_.cpu.state.cycle;
    int64_t smallest = INT64_MAX;
    for (const Counter &c : counters_) {
        if (c.distance == kNoEvent)
            continue;
        int64_t left = static_cast<int32_t>(c.distance + c.start_cycle - cycle);
        if (left < smallest)
            smallest = left;
    }
    // With an event 500 cycles away the clock jumps by 500; with none scheduled, or one already
    // due, it stays.
    if (smallest != INT64_MAX && smallest > 0)
        console_.cpu.state.cycle = cycle + static_cast<uint32_t>(smallest);
}

bool RootCounters::mix(uint32_t cycle)
{
    if (!console_.spu.mix(cycle - last_mix_))
        return false;
    // Moves only on success, so after a refusal the same cycles count again in the next call.
    last_mix_ = cycle;
    return true;
}

uint32_t RootCounters::read_count(uint32_t i) const
{
    const Counter &c = counters_[i];
    uint32_t cycle = console_.cpu.state.cycle;
    // Without mode bit 3 the count runs from cycle 0.
    uint32_t since = (c.mode & 0x08) ? cycle - c.start_cycle : cycle;
    // The division rounds down first, so the count moves in steps of two: 80 cycles at rate 8 add
    // 20.
    return (c.count + 2 * (since / c.rate)) & 0xffff;
}

void RootCounters::restart(uint32_t i)
{
    counters_[i].start_cycle = console_.cpu.state.cycle;
    counters_[i].distance = distance_of(i);
    find_nearest();
}

void RootCounters::write_count(uint32_t i, uint32_t value)
{
    counters_[i].count = value;
    restart(i);
}

void RootCounters::write_target(uint32_t i, uint32_t value)
{
    counters_[i].target = value;
    restart(i);
}

void RootCounters::write_mode(uint32_t i, uint32_t value)
{
    Counter &c = counters_[i];
    c.count = 0;
    c.mode = value;
    uint32_t source = value & 0x300;
    if (i == 0 && source == 0x100)
        c.rate = kVblankRate / 101132;
    else if (i == 1 && source == 0x100)
        c.rate = kVblankRate / 262;
    else if (i == 2 && source == 0x200)
        c.rate = 8;
    else
        c.rate = 1;
    // Comes last because the new distance depends on the mode, count and rate set above.
    restart(i);
}

}  // namespace zb::psf
