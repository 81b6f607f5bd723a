/*
 * Acts as the console's BIOS on the host. init() plants trap words in guest memory; trap() then
 * picks a call table, and call() runs the handler that t1 selects. Interrupts and syscalls enter
 * through exception() instead, which runs guest handlers as nested subroutines on the same
 * interpreter. Both paths work directly on the one CpuState, so code that runs a guest handler
 * must keep the pc and ra it still needs. init() has to come first to set up the traps, the event
 * blocks and thread 0.
 */
#include "bios.h"

#include "console.h"

namespace zb::psf {

namespace {

using namespace gpr;

constexpr uint32_t kMaxHeapChunks = kGuestWalkLimit / 16;

// The registers a jump buffer holds, in its order.
constexpr uint32_t kJumpBufferRegisters[12] = {kRa, kSp, kFp, 16, 17, 18, 19, 20, 21, 22, 23, kGp};

}  // namespace

uint32_t Bios::specifier_slot(uint32_t specifier)
{
    if (specifier == 0x301)
        return 16;
    if (specifier == 0x302)
        return 17;
    // The lowest set bit wins: 4 gives slot 2, and 6 gives slot 1. With none of the low 16 bits
    // set, slot 0 is used.
    for (uint32_t bit = 0; bit < 16; ++bit)
        if (specifier >> bit & 1)
            return bit;
    return 0;
}

uint32_t Bios::class_slot(uint32_t event_class)
{
    // Class 0xf2000003 gives slot 2. Slot 15 folds to 5, the last group the event area holds, as 6
    // * 32 * 512 is 0x18000.
    uint32_t slot = (event_class >> 24) & 0xf;
    return slot == 15 ? 5 : slot;
}

uint32_t Bios::event_address(uint32_t event_class, uint32_t specifier)
{
    // For 0xf2000003 and specifier 2 this is entry 2 * 32 + 3 = 67 and slot 1, so kEventArea + 67
    // * 512 + 16 = 0xbfc09610.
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
    m.write32(0xbfc00000, trap_word(Trap::kResetVector));
    for (uint32_t address : {0x0u, 0x7a0u, 0x884u, 0x894u, 0x4c54u})
        m.write32(address, trap_word(Trap::kReturn));
    m.write32(0xa0, trap_word(Trap::kCallA0));
    m.write32(0xb0, trap_word(Trap::kCallB0));
    m.write32(0xc0, trap_word(Trap::kCallC0));
    m.write32(0x8000, trap_word(Trap::kRestoreContext));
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
    // Thread 0 is the program already running; marked free, it would not be saved on the first
    // switch.
    threads_[0].status = 2;
    context_ = {};
}

void Bios::trap(uint32_t code)
{
    CpuState &s = console_.cpu.state;
    switch (static_cast<Trap>(code)) {
    case Trap::kReturn:
        s.pc = s.r[kRa];
        break;
    case Trap::kCallA0:
        call(a0_calls());
        break;
    case Trap::kCallB0:
        call(b0_calls());
        break;
    case Trap::kCallC0:
        call(c0_calls());
        break;
    case Trap::kRestoreContext: {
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

void Bios::call(const CallTable &table)
{
    CpuState &s = console_.cpu.state;
    BiosCall handler = table[s.r[kT1] & 0xff];
    // The return is set up before the handler runs, so long_jmp or change_thread can still replace
    // pc. An empty table entry just returns, with v0 untouched.
    s.pc = s.r[kRa];
    if (handler)
        handler(*this);
}

uint32_t Bios::arg(uint32_t n) const { return console_.cpu.state.r[kA0 + n]; }
void Bios::set_result(uint32_t value) { console_.cpu.state.r[kV0] = value; }

// Borrows the CPU until pc reaches kSubroutineReturn. Registers are not put back, and pc and ra
// are overwritten, so the caller saves what it needs. Nothing runs if the console has already
// halted.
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
        // Unsigned subtraction stays right when the cycle counter wraps: 5 - 0xfffffffb is 10.
        // What remains of the limit becomes the budget of the next block.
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
    // Pops the stacked mode bits: low six bits of 0x14 become 0x15, with bits 4 and 5 left as they
    // were.
    status = (status & ~0xfu) | ((status >> 2) & 0xf);
}

void Bios::exception()
{
    CpuState &s = console_.cpu.state;
    MemoryMap &m = console_.memory;
    switch (static_cast<ExceptionCode>((s.cop0[cop0::kCause] >> 2) & 0x1f)) {
    case ExceptionCode::kInterrupt: {
        // Guest handlers may change any register, so the interrupted ones are kept here for
        // BiosCalls::return_from_exception() to reload.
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
        // A hook takes over like a long jump: the guest continues from the saved buffer with
        // result 1 and can end the exception itself through the B0 call.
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
    case ExceptionCode::kSyscall: {
        uint32_t &status = s.cop0[cop0::kStatus];
        // The shift below moves bit 2 to bit 0, so the change takes effect on return: from status
        // 0, a0 = 2 gives 0x404 and then 0x401.
        if (s.r[kA0] == 1)
            status &= ~0x404u;
        else if (s.r[kA0] == 2)
            status |= 0x404;
        // Steps past the syscall, which would otherwise trap again.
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
        // Read again on each turn, because a handler may have changed the status. A counter
        // without an active event is not acknowledged here.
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
    // Without a handler the event is only marked, for test_event() to collect; with one it stays
    // active and can fire again.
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
    // ra is loaded but pc is not, so the caller completes the jump.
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
            // With 0x1000 bytes at 0x10000, a request for 0x20 puts the new header at 0x10030 with
            // size 0xfe0 and returns 0x80010010.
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
    // The 64-bit sum cannot wrap. A heap past the end of RAM is cut short: offset 0x100000 with
    // 0x200000 bytes gets 0xffffc.
    uint32_t size = uint64_t{offset} + bytes > kRamBytes ? 0x1ffffc - offset : bytes;
    m.write32(address, 0);
    m.write32(address + 4, size);
    m.write32(address + 8, 0);
    m.write32(address + 12, 0);
    heap_start_ = address;
}

}  // namespace zb::psf
