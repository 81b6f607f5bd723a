// The high-level BIOS: trap words planted at the addresses programs call,
// carried out on the host. Call tables A0, B0 and C0, events, threads, root
// counter services, a small heap, the C-library string and memory functions
// on guest memory, and the exception and interrupt dispatch. Guest handlers
// run as subroutines on the interpreter.
#ifndef ENGINES_PSF_BIOS_H
#define ENGINES_PSF_BIOS_H

#include <array>
#include <cstdint>

#include "bios_calls.h"
#include "psf/mips_opcodes.h"

namespace zb::psf {

class Console;

// Where a guest subroutine returns to: reaching it ends the subroutine.
constexpr uint32_t kSubroutineReturn = 0x80001000;
// A handler that has not returned after this many cycles (one second), or
// that nests deeper than this, ends the song.
constexpr uint32_t kHandlerCycleLimit = 16934400;
constexpr uint32_t kHandlerDepthLimit = 16;
// String walks and byte counts stop after the size of RAM.
constexpr uint32_t kGuestWalkLimit = 0x200000;

constexpr uint32_t kEventArea = 0xbfc01000;
constexpr uint32_t kEventAreaBytes = 0x18000;

// An event block: 16 bytes, the status, mode and handler words at these
// offsets.
constexpr uint32_t kEventStatus = 4;
constexpr uint32_t kEventMode = 8;
constexpr uint32_t kEventHandler = 12;
constexpr uint32_t kEventFree = 0;
constexpr uint32_t kEventWaiting = 0x1000;
constexpr uint32_t kEventActive = 0x2000;
constexpr uint32_t kEventDelivered = 0x4000;
constexpr uint32_t kModeCallHandler = 0x1000;
constexpr uint32_t kModeMarkDelivered = 0x2000;

// The registers of the calling convention.
namespace gpr {
enum : uint32_t {
    kV0 = 2,
    kA0 = 4,
    kA1 = 5,
    kA2 = 6,
    kA3 = 7,
    kT1 = 9,
    kS0 = 16,
    kGp = 28,
    kSp = 29,
    kFp = 30,
    kRa = 31,
};
}  // namespace gpr

// What a trap word's low 8 bits ask for; other codes do nothing.
enum class Trap : uint32_t {
    kReturn = 0,
    kCallA0 = 1,
    kCallB0 = 2,
    kCallC0 = 3,
    kResetVector = 4,  // nothing to do: programs start from their own pc
    kRestoreContext = 5,
};

constexpr uint32_t trap_word(Trap code)
{
    return static_cast<uint32_t>(Opcode::kBiosTrap) << 26 | static_cast<uint32_t>(code);
}

// The exception codes (cause bits 6-2) the BIOS tells apart.
enum class ExceptionCode : uint32_t {
    kInterrupt = 0,
    kSyscall = 8,
};
constexpr uint32_t cause_of(ExceptionCode code) { return static_cast<uint32_t>(code) << 2; }

class Bios {
public:
    explicit Bios(Console &console) : console_(console) {}

    // Plants the trap words and clears events, threads and the queue.
    void init();
    // A trap instruction with its low 8 bits.
    void trap(uint32_t code);
    // The end of every exception and interrupt.
    void exception();
    // Runs guest code at `address` until it returns to kSubroutineReturn.
    void run_subroutine(uint32_t address);

    // Guest address of the event block of a class and specifier.
    static uint32_t event_address(uint32_t event_class, uint32_t specifier);

private:
    friend struct BiosCalls;

    struct Thread {
        uint32_t status = 0;  // 0 free, 1 open, 2 current
        std::array<uint32_t, 32> registers{};
        uint32_t resume = 0;
    };
    struct Context {
        std::array<uint32_t, 32> registers{};
        uint32_t lo = 0, hi = 0, pc = 0;
    };

    // Returns to the caller's ra and runs the handler of the call in t1.
    void call(const CallTable &table);
    uint32_t arg(uint32_t n) const;
    void set_result(uint32_t value);
    void return_from_exception();
    void irq_handlers();
    void deliver_event(uint32_t event_class, uint32_t specifier, bool keep_return_address);
    void save_jump_buffer(uint32_t buffer);
    void restore_jump_buffer(uint32_t buffer);
    void change_thread(uint32_t index);
    void allocate(uint32_t bytes);
    void init_heap(uint32_t address, uint32_t bytes);
    uint32_t next_random();
    static uint32_t class_slot(uint32_t event_class);
    static uint32_t specifier_slot(uint32_t specifier);

    Console &console_;
    std::array<Thread, 8> threads_{};
    uint32_t current_thread_ = 0;
    std::array<uint32_t, 8> queue_{};
    Context context_;
    uint32_t hook_ = 0;  // guest address of the interrupt hook's jump buffer; 0: none
    uint32_t heap_start_ = 0;
    uint32_t depth_ = 0;
    uint32_t random_state_ = 1;
};

}  // namespace zb::psf

#endif
