#include "bios.h"

#include <string>

#include "console.h"

namespace zb::psf {

namespace {

enum : uint32_t {
    kA0 = 4,
    kA1 = 5,
    kA2 = 6,
    kA3 = 7,
    kV0 = 2,
    kT1 = 9,
    kS0 = 16,
    kGp = 28,
    kSp = 29,
    kFp = 30,
    kRa = 31
};

constexpr uint32_t kEventStatus = 4;
constexpr uint32_t kEventMode = 8;
constexpr uint32_t kEventHandler = 12;
constexpr uint32_t kEventFree = 0;
constexpr uint32_t kEventWaiting = 0x1000;
constexpr uint32_t kEventActive = 0x2000;
constexpr uint32_t kEventDelivered = 0x4000;
constexpr uint32_t kModeCallHandler = 0x1000;
constexpr uint32_t kModeMarkDelivered = 0x2000;

constexpr uint32_t kMaxHeapChunks = kGuestWalkLimit / 16;
constexpr uint32_t kInterruptStatus = 0x1f801070;

// The registers a jump buffer holds, in its order.
constexpr uint32_t kJumpBufferRegisters[12] = {kRa, kSp, kFp, 16, 17, 18, 19, 20, 21, 22, 23, kGp};

uint32_t clamp_count(uint32_t count) { return count < kGuestWalkLimit ? count : kGuestWalkLimit; }

uint32_t specifier_slot(uint32_t specifier)
{
    if (specifier == 0x301)
        return 16;
    if (specifier == 0x302)
        return 17;
    for (uint32_t bit = 0; bit < 16; ++bit)
        if (specifier >> bit & 1)
            return bit;
    return 0;
}

uint32_t class_slot(uint32_t event_class)
{
    uint32_t slot = (event_class >> 24) & 0xf;
    return slot == 15 ? 5 : slot;
}

}  // namespace

uint32_t Bios::event_address(uint32_t event_class, uint32_t specifier)
{
    return kEventArea + (class_slot(event_class) * 32 + (event_class & 0x1f)) * 512 + specifier_slot(specifier) * 16;
}

void Bios::init()
{
    MemoryMap &m = console_.memory;
    current_thread_ = 0;
    heap_start_ = 0;
    hook_ = 0;
    depth_ = 0;
    random_state_ = 1;
    m.write32(0xbfc00000, trap_word(4));
    for (uint32_t address : {0x0u, 0x7a0u, 0x884u, 0x894u, 0x4c54u})
        m.write32(address, trap_word(0));
    m.write32(0xa0, trap_word(1));
    m.write32(0xb0, trap_word(2));
    m.write32(0xc0, trap_word(3));
    m.write32(0x8000, trap_word(5));
    m.write32(0x68c, 0xc80);
    m.write32(0x874, 0x43d0);
    m.write32(0x150, 0x160);
    m.write32(0x154, 0x320);
    m.write32(0x160, 0x248);
    m.write8(0x248, 'b');
    m.write8(0x249, 'u');
    m.write8(0x24a, 0);
    for (uint32_t offset = 0; offset < kEventAreaBytes; offset += 4)
        m.write32(kEventArea + offset, 0);
    queue_ = {};
    threads_ = {};
    threads_[0].status = 2;
    context_ = {};
}

void Bios::trap(uint32_t code)
{
    CpuState &s = console_.cpu.state;
    switch (code) {
    case 0:
        s.pc = s.r[kRa];
        break;
    case 1:
        call_a0(s.r[kT1] & 0xff);
        break;
    case 2:
        call_b0(s.r[kT1] & 0xff);
        break;
    case 3:
        call_c0(s.r[kT1] & 0xff);
        break;
    case 5: {
        // Back to a context that a program saved at s0.
        MemoryMap &m = console_.memory;
        uint32_t base = s.r[kS0];
        s.r[kRa] = m.read32(base + 13 * 4);
        s.r[kSp] = m.read32(base + 10 * 4);
        s.r[kFp] = m.read32(base + 11 * 4);
        s.r[kGp] = m.read32(base + 12 * 4);
        s.pc = s.r[kRa];
        s.r[kS0] = m.read32(base + 14 * 4);
        s.r[kV0] = 1;
        return;
    }
    default:
        return;
    }
    console_.cpu.branch_test();
}

void Bios::run_subroutine(uint32_t address)
{
    R3000A &cpu = console_.cpu;
    cpu.land_pending_load();
    if (address == kSubroutineReturn || console_.halted())
        return;
    if (depth_ >= kHandlerDepthLimit) {
        console_.halt("guest handlers nest too deep\n");
        return;
    }
    ++depth_;
    cpu.state.pc = address;
    cpu.state.r[kRa] = kSubroutineReturn;
    uint32_t start = cpu.state.cycle;
    while (cpu.state.pc != kSubroutineReturn && !console_.halted()) {
        uint32_t used = cpu.state.cycle - start;
        if (used >= kHandlerCycleLimit) {
            console_.halt("a guest handler did not return\n");
            break;
        }
        cpu.execute_block(kHandlerCycleLimit - used);
    }
    --depth_;
    cpu.land_pending_load();
}

void Bios::return_from_exception()
{
    CpuState &s = console_.cpu.state;
    uint32_t epc = s.cop0[cop0::kEpc];
    s.pc = (s.cop0[cop0::kCause] & 0x80000000) ? epc + 4 : epc;
    uint32_t &status = s.cop0[cop0::kStatus];
    status = (status & ~0xfu) | ((status >> 2) & 0xf);
}

void Bios::exception()
{
    CpuState &s = console_.cpu.state;
    MemoryMap &m = console_.memory;
    switch ((s.cop0[cop0::kCause] >> 2) & 0x1f) {
    case 0: {
        context_.registers = s.r;
        context_.lo = s.lo;
        context_.hi = s.hi;
        context_.pc = s.pc;
        irq_handlers();
        for (uint32_t slot = 0; slot < queue_.size(); ++slot) {
            uint32_t element = queue_[slot];
            if (!element)
                continue;
            s.r[kS0] = m.read32(element + 8);
            run_subroutine(m.read32(element + 4));
        }
        if (hook_) {
            console_.hardware.acknowledge(0xffffffff);
            restore_jump_buffer(hook_);
            s.r[kV0] = 1;
            s.pc = s.r[kRa];
            return;
        }
        console_.hardware.write16(kInterruptStatus, 0);
        return return_from_exception();
    }
    case 8: {
        uint32_t &status = s.cop0[cop0::kStatus];
        if (s.r[kA0] == 1)
            status &= ~0x404u;
        else if (s.r[kA0] == 2)
            status |= 0x404;
        s.pc = s.cop0[cop0::kEpc] + 4;
        status = (status & ~0xfu) | ((status >> 2) & 0xf);
        return;
    }
    default:
        return return_from_exception();
    }
}

void Bios::irq_handlers()
{
    Hardware &hw = console_.hardware;
    MemoryMap &m = console_.memory;
    if (hw.interrupt_status() & irq::kVblank) {
        uint32_t event = event_address(0xf2000003, 2);
        if (m.read32(event + kEventStatus) == kEventActive)
            run_subroutine(m.read32(event + kEventHandler));
    }
    for (uint32_t n = 0; n < 3; ++n) {
        uint32_t bit = 0x10u << n;
        if (!(hw.interrupt_status() & bit))
            continue;
        uint32_t event = event_address(0xf2000000 + n, 2);
        if (m.read32(event + kEventStatus) != kEventActive)
            continue;
        run_subroutine(m.read32(event + kEventHandler));
        hw.acknowledge(~bit);
    }
}

void Bios::deliver_event(uint32_t event_class, uint32_t specifier, bool keep_return_address)
{
    CpuState &s = console_.cpu.state;
    MemoryMap &m = console_.memory;
    uint32_t event = event_address(event_class, specifier);
    if (m.read32(event + kEventStatus) != kEventActive)
        return;
    if (m.read32(event + kEventMode) != kModeCallHandler) {
        m.write32(event + kEventStatus, kEventDelivered);
        return;
    }
    uint32_t return_address = s.r[kRa];
    uint32_t resume = s.pc;
    run_subroutine(m.read32(event + kEventHandler));
    s.pc = resume;
    if (keep_return_address)
        s.r[kRa] = return_address;
}

void Bios::save_jump_buffer(uint32_t buffer)
{
    for (uint32_t i = 0; i < 12; ++i)
        console_.memory.write32(buffer + 4 * i, console_.cpu.state.r[kJumpBufferRegisters[i]]);
}

void Bios::restore_jump_buffer(uint32_t buffer)
{
    for (uint32_t i = 0; i < 12; ++i) {
        uint32_t reg = kJumpBufferRegisters[i];
        console_.cpu.state.r[reg] = console_.memory.read32(buffer + 4 * i);
    }
}

// The 31-bit generator of the ANSI C example (multiplier 1103515245,
// increment 12345), one per stream, seeded with 1 at every song start.
uint32_t Bios::next_random()
{
    random_state_ = random_state_ * 1103515245u + 12345u;
    return (random_state_ >> 1) & 0x7fffffff;
}

uint32_t Bios::string_length(uint32_t s)
{
    uint32_t n = 0;
    while (n < kGuestWalkLimit && console_.memory.read8(s + n))
        ++n;
    return n;
}

void Bios::copy_bytes(uint32_t to, uint32_t from, uint32_t count)
{
    MemoryMap &m = console_.memory;
    count = clamp_count(count);
    for (uint32_t i = 0; i < count; ++i)
        m.write8(to + i, m.read8(from + i));
}

int32_t Bios::compare_bytes(uint32_t a, uint32_t b, uint32_t count)
{
    MemoryMap &m = console_.memory;
    count = clamp_count(count);
    for (uint32_t i = 0; i < count; ++i) {
        int32_t x = static_cast<int32_t>(m.read8(a + i));
        int32_t y = static_cast<int32_t>(m.read8(b + i));
        if (x != y)
            return x - y;
    }
    return 0;
}

int32_t Bios::compare_strings(uint32_t a, uint32_t b)
{
    MemoryMap &m = console_.memory;
    for (uint32_t i = 0; i < kGuestWalkLimit; ++i) {
        int32_t x = static_cast<int32_t>(m.read8(a + i));
        int32_t y = static_cast<int32_t>(m.read8(b + i));
        if (x != y || x == 0)
            return x - y;
    }
    return 0;
}

uint32_t Bios::find_char(uint32_t s, uint32_t c, bool last)
{
    MemoryMap &m = console_.memory;
    uint8_t wanted = static_cast<uint8_t>(c);
    uint32_t found = 0;
    for (uint32_t i = 0; i < kGuestWalkLimit; ++i) {
        uint32_t byte = m.read8(s + i);
        if (byte == wanted) {
            found = s + i;
            if (!last)
                return found;
        }
        if (byte == 0)
            break;
    }
    return found;
}

// The length of the prefix of `s` whose bytes are all in (or all outside)
// the string `set`.
uint32_t Bios::span(uint32_t s, uint32_t set, bool in_set)
{
    MemoryMap &m = console_.memory;
    bool member[256] = {};
    uint32_t set_length = string_length(set);
    for (uint32_t i = 0; i < set_length; ++i)
        member[m.read8(set + i)] = true;
    uint32_t n = 0;
    for (; n < kGuestWalkLimit; ++n) {
        uint32_t byte = m.read8(s + n);
        if (byte == 0 || member[byte] != in_set)
            break;
    }
    return n;
}

uint32_t Bios::find_string(uint32_t haystack, uint32_t needle)
{
    auto text = [&](uint32_t s) {
        std::string out(string_length(s), '\0');
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<char>(console_.memory.read8(s + static_cast<uint32_t>(i)));
        return out;
    };
    size_t at = text(haystack).find(text(needle));
    return at == std::string::npos ? 0 : haystack + static_cast<uint32_t>(at);
}

int32_t Bios::to_integer(uint32_t s)
{
    MemoryMap &m = console_.memory;
    uint32_t i = 0;
    while (i < kGuestWalkLimit && (m.read8(s + i) == ' ' || (m.read8(s + i) >= '\t' && m.read8(s + i) <= '\r')))
        ++i;
    bool negative = false;
    if (m.read8(s + i) == '-' || m.read8(s + i) == '+')
        negative = m.read8(s + i++) == '-';
    uint32_t value = 0;
    for (; i < kGuestWalkLimit; ++i) {
        uint32_t byte = m.read8(s + i);
        if (byte < '0' || byte > '9')
            break;
        value = value * 10 + (byte - '0');
    }
    return static_cast<int32_t>(negative ? 0u - value : value);
}

void Bios::call_a0(uint32_t function)
{
    CpuState &s = console_.cpu.state;
    MemoryMap &m = console_.memory;
    uint32_t *r = s.r.data();
    uint32_t a0 = r[kA0], a1 = r[kA1], a2 = r[kA2];
    s.pc = r[kRa];
    switch (function) {
    case 0x0e:
    case 0x0f:
        r[kV0] = static_cast<int32_t>(a0) < 0 ? 0u - a0 : a0;
        return;
    case 0x10:
    case 0x11:
        r[kV0] = static_cast<uint32_t>(to_integer(a0));
        return;
    case 0x13:
        save_jump_buffer(a0);
        r[kV0] = 0;
        return;
    case 0x14:
        restore_jump_buffer(a0);
        r[kV0] = a1;
        s.pc = r[kRa];
        return;
    case 0x15:
        copy_bytes(a0 + string_length(a0), a1, string_length(a1) + 1);
        r[kV0] = a0;
        return;
    case 0x16: {
        uint32_t end = a0 + string_length(a0);
        uint32_t n = string_length(a1);
        n = n < a2 ? n : a2;
        copy_bytes(end, a1, n);
        m.write8(end + n, 0);
        r[kV0] = a0;
        return;
    }
    case 0x17:
        r[kV0] = static_cast<uint32_t>(compare_strings(a0, a1));
        return;
    case 0x18: {
        int32_t result = 0;
        for (uint32_t i = 0; i < clamp_count(a2); ++i) {
            uint32_t x = m.read8(a0 + i);
            uint32_t y = m.read8(a1 + i);
            if (x == 0 || y == 0)
                break;
            if (x != y) {
                result = static_cast<int8_t>(x - y) < 0 ? -1 : 1;
                break;
            }
        }
        r[kV0] = static_cast<uint32_t>(result);
        return;
    }
    case 0x19:
        copy_bytes(a0, a1, string_length(a1) + 1);
        r[kV0] = a0;
        return;
    case 0x1a: {
        uint32_t n = string_length(a1) + 1;
        copy_bytes(a0, a1, n < a2 ? n : a2);
        r[kV0] = a0;
        return;
    }
    case 0x1b:
        r[kV0] = string_length(a0);
        return;
    case 0x1c:
    case 0x1e:
        r[kV0] = find_char(a0, a1, false);
        return;
    case 0x1d:
    case 0x1f:
        r[kV0] = find_char(a0, a1, true);
        return;
    case 0x20: {
        uint32_t at = span(a0, a1, false);
        r[kV0] = m.read8(a0 + at) ? a0 + at : 0;
        return;
    }
    case 0x21:
        r[kV0] = span(a0, a1, true);
        return;
    case 0x22:
        r[kV0] = span(a0, a1, false);
        return;
    case 0x24:
        r[kV0] = find_string(a0, a1);
        return;
    case 0x25:
        r[kV0] = a0 >= 'a' && a0 <= 'z' ? a0 - 32 : a0;
        return;
    case 0x26:
        r[kV0] = a0 >= 'A' && a0 <= 'Z' ? a0 + 32 : a0;
        return;
    case 0x27:
        copy_bytes(a1, a0, a2);
        return;
    case 0x28:
        for (uint32_t i = 0; i < clamp_count(a1); ++i)
            m.write8(a0 + i, 0);
        return;
    case 0x29:
    case 0x2d:
        r[kV0] = static_cast<uint32_t>(compare_bytes(a0, a1, a2));
        return;
    case 0x2a:
    case 0x2c:
        copy_bytes(a0, a1, a2);
        r[kV0] = a0;
        return;
    case 0x2b:
        for (uint32_t i = 0; i < clamp_count(a2); ++i)
            m.write8(a0 + i, a1 & 0xff);
        r[kV0] = a0;
        return;
    case 0x2e: {
        r[kV0] = 0;
        for (uint32_t i = 0; i < clamp_count(a2); ++i) {
            if (m.read8(a0 + i) == (a1 & 0xff)) {
                r[kV0] = a0 + i;
                break;
            }
        }
        return;
    }
    case 0x2f:
        r[kV0] = static_cast<uint32_t>(uint64_t{next_random()} * 32767 >> 31) + 1;
        return;
    case 0x30:
        random_state_ = a0;
        return;
    case 0x33:
        return allocate(a0);
    case 0x39:
        return init_heap(a0, a1);
    case 0x70:
        deliver_event(0xf0000011, 4, true);
        deliver_event(0xf4000001, 4, true);
        return;
    default:
        return;
    }
}

void Bios::call_b0(uint32_t function)
{
    CpuState &s = console_.cpu.state;
    MemoryMap &m = console_.memory;
    RootCounters &counters = console_.counters;
    Hardware &hw = console_.hardware;
    uint32_t *r = s.r.data();
    uint32_t a0 = r[kA0], a1 = r[kA1], a2 = r[kA2], a3 = r[kA3];
    uint32_t counter = a0 & 3;
    uint32_t counter_bit = counter == 3 ? 1u : 0x10u << counter;
    uint32_t handle_event = kEventArea + (a0 & 0xff) * 512 + ((a0 >> 8) & 0xff) * 16;
    s.pc = r[kRa];
    switch (function) {
    case 0x02: {
        if (counter == 3)
            return;
        counters.write_target(counter, a1 & 0xffff);
        uint32_t mode = 0;
        if (a2 & 0x1000)
            mode |= 0x50;
        if (a2 & 0x100)
            mode |= 0x08;
        if (a2 & 0x10)
            mode |= 0x01;
        if (a2 & 0x1)
            mode |= counter == 2 ? 0x200 : 0x100;
        counters.write_mode(counter, mode);
        return;
    }
    case 0x03:
        r[kV0] = counter == 3 ? 0 : counters.read_count(counter);
        return;
    case 0x04:
        hw.set_interrupt_mask(hw.interrupt_mask() | counter_bit);
        r[kV0] = 1;
        return;
    case 0x05:
        hw.set_interrupt_mask(hw.interrupt_mask() & ~counter_bit);
        return;
    case 0x06:
        if (counter == 3)
            return;
        counters.write_mode(counter, 0);
        counters.write_target(counter, 0);
        counters.write_count(counter, 0);
        return;
    case 0x07:
        return deliver_event(a0, a1, true);
    case 0x08: {
        uint32_t event = event_address(a0, a1);
        m.write32(event + kEventStatus, kEventWaiting);
        m.write32(event + kEventMode, a2);
        m.write32(event + kEventHandler, a3);
        r[kV0] = class_slot(a0) * 32 + (a0 & 0x1f) + (specifier_slot(a1) << 8);
        return;
    }
    case 0x09:
        m.write32(handle_event + kEventStatus, kEventFree);
        r[kV0] = 1;
        return;
    case 0x0a:
    case 0x0c:
        m.write32(handle_event + kEventStatus, kEventActive);
        r[kV0] = 1;
        return;
    case 0x0b:
        if (m.read32(handle_event + kEventStatus) == kEventDelivered) {
            m.write32(handle_event + kEventStatus, kEventActive);
            r[kV0] = 1;
        } else {
            r[kV0] = 0;
        }
        return;
    case 0x0d:
        m.write32(handle_event + kEventStatus, kEventWaiting);
        r[kV0] = 1;
        return;
    case 0x0e:
        r[kV0] = 0xffffffff;  // all records in use
        for (uint32_t i = 1; i < threads_.size(); ++i) {
            if (threads_[i].status == 0) {
                threads_[i].status = 1;
                threads_[i].resume = a0;
                threads_[i].registers[kSp] = a1;
                threads_[i].registers[kGp] = a2;
                r[kV0] = i;
                break;
            }
        }
        return;
    case 0x0f: {
        uint32_t index = a0 & 0xff;
        r[kV0] = 0;
        if (index < threads_.size() && threads_[index].status == 1) {
            threads_[index].status = 0;
            r[kV0] = 1;
        }
        return;
    }
    case 0x10:
        return change_thread(a0 & 0xff);
    case 0x17:
        s.r = context_.registers;
        s.lo = context_.lo;
        s.hi = context_.hi;
        return return_from_exception();
    case 0x18:
        hook_ = 0;
        return;
    case 0x19:
        hook_ = a0;
        return;
    case 0x20: {
        uint32_t event = event_address(a0, a1);
        if (m.read32(event + kEventStatus) == kEventDelivered && m.read32(event + kEventMode) == kModeMarkDelivered)
            m.write32(event + kEventStatus, kEventActive);
        return;
    }
    case 0x56:
        r[kV0] = 0x674;
        return;
    case 0x57:
        r[kV0] = 0x874;
        return;
    default:
        return;
    }
}

void Bios::change_thread(uint32_t index)
{
    CpuState &s = console_.cpu.state;
    if (index >= threads_.size() || threads_[index].status == 0 || index == current_thread_) {
        s.r[kV0] = 0;
        return;
    }
    // The result is set before the save, so the thread left here resumes
    // with 1 as well.
    s.r[kV0] = 1;
    Thread &current = threads_[current_thread_];
    if (current.status == 2) {
        current.status = 1;
        current.resume = s.r[kRa];
        current.registers = s.r;
    }
    Thread &next = threads_[index];
    s.r = next.registers;
    s.r[0] = 0;
    next.status = 2;
    current_thread_ = index;
    s.pc = next.resume;
}

void Bios::call_c0(uint32_t function)
{
    CpuState &s = console_.cpu.state;
    uint32_t *r = s.r.data();
    uint32_t a0 = r[kA0], a1 = r[kA1];
    s.pc = r[kRa];
    switch (function) {
    case 0x02:
        if (a0 < queue_.size())
            queue_[a0] = a1;
        r[kV0] = 0;
        return;
    case 0x03:
        if (a0 < queue_.size())
            queue_[a0] = 0;
        r[kV0] = 0;
        return;
    case 0x0a: {
        uint32_t address = 0x8600 + 4 * a0;
        r[kV0] = console_.memory.read32(address);
        console_.memory.write32(address, a1);
        return;
    }
    default:
        return;
    }
}

// First fit over the chunk chain; the chunk is split behind the request
// (the new header's size keeps the 16 header bytes in it). No free.
void Bios::allocate(uint32_t bytes)
{
    CpuState &s = console_.cpu.state;
    MemoryMap &m = console_.memory;
    s.r[kV0] = 0;
    uint32_t chunk = heap_start_;
    // A chain that loops back ends the walk after as many chunks as RAM holds.
    for (uint32_t steps = 0; chunk && steps < kMaxHeapChunks; ++steps) {
        uint32_t size = m.read32(chunk + 4);
        uint32_t next = m.read32(chunk + 8);
        if (m.read32(chunk) != 1 && size >= bytes) {
            uint32_t rest = chunk + 16 + bytes;
            m.write32(rest, 0);
            m.write32(rest + 4, size - bytes);
            m.write32(rest + 8, next);
            m.write32(rest + 12, chunk);
            m.write32(chunk, 1);
            m.write32(chunk + 4, bytes);
            m.write32(chunk + 8, rest);
            s.r[kV0] = (chunk + 16) | 0x80000000;
            return;
        }
        chunk = next;
    }
}

void Bios::init_heap(uint32_t address, uint32_t bytes)
{
    MemoryMap &m = console_.memory;
    uint32_t offset = address & (kRamBytes - 1);
    uint32_t size = uint64_t{offset} + bytes > kRamBytes ? 0x1ffffc - offset : bytes;
    m.write32(address, 0);
    m.write32(address + 4, size);
    m.write32(address + 8, 0);
    m.write32(address + 12, 0);
    heap_start_ = address;
}

}  // namespace zb::psf
