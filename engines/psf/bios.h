// The high-level BIOS: trap words planted at the addresses programs call,
// carried out on the host. Call tables A0, B0 and C0, events, threads, root
// counter services, a small heap, the C-library string and memory functions
// on guest memory, and the exception and interrupt dispatch. Guest handlers
// run as subroutines on the interpreter.
#ifndef ENGINES_PSF_BIOS_H
#define ENGINES_PSF_BIOS_H

#include <array>
#include <cstdint>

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
    struct Thread {
        uint32_t status = 0;  // 0 free, 1 open, 2 current
        std::array<uint32_t, 32> registers{};
        uint32_t resume = 0;
    };
    struct Context {
        std::array<uint32_t, 32> registers{};
        uint32_t lo = 0, hi = 0, pc = 0;
    };

    void call_a0(uint32_t function);
    void call_b0(uint32_t function);
    void call_c0(uint32_t function);
    void return_from_exception();
    void irq_handlers();
    void deliver_event(uint32_t event_class, uint32_t specifier, bool keep_return_address);
    void save_jump_buffer(uint32_t buffer);
    void restore_jump_buffer(uint32_t buffer);
    void change_thread(uint32_t index);
    void allocate(uint32_t bytes);
    void init_heap(uint32_t address, uint32_t bytes);
    uint32_t next_random();

    // C-library functions over guest memory.
    uint32_t string_length(uint32_t s);
    void copy_bytes(uint32_t to, uint32_t from, uint32_t count);
    int32_t compare_bytes(uint32_t a, uint32_t b, uint32_t count);
    int32_t compare_strings(uint32_t a, uint32_t b);
    uint32_t find_char(uint32_t s, uint32_t c, bool last);
    uint32_t span(uint32_t s, uint32_t set, bool in_set);
    uint32_t find_string(uint32_t haystack, uint32_t needle);
    int32_t to_integer(uint32_t s);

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
