// The R3000A interpreter (MIPS I, little-endian, no coprocessor 2): one
// cycle per instruction, branch delay slots, a load delay at branch targets,
// the idle skip, and exceptions handed straight to the high-level BIOS.
#ifndef ENGINES_PSF_R3000A_H
#define ENGINES_PSF_R3000A_H

#include <array>
#include <cstdint>

#include "psf/mips_opcodes.h"

namespace zb::psf {

class Console;

namespace cop0 {
constexpr uint32_t kStatus = 12;
constexpr uint32_t kCause = 13;
constexpr uint32_t kEpc = 14;
constexpr uint32_t kPrid = 15;
}  // namespace cop0

struct CpuState {
    std::array<uint32_t, 32> r{};
    uint32_t lo = 0;
    uint32_t hi = 0;
    std::array<uint32_t, 32> cop0{};
    uint32_t pc = 0;
    uint32_t code = 0;
    uint32_t cycle = 0;  // wraps after about 254 s
};

class R3000A {
public:
    explicit R3000A(Console &console) : console_(console) {}

    // Clears the register file and the interpreter's flags; PRid 2, status
    // 0x10900000, pc at the reset vector.
    void reset();
    // Runs the program until the sound processor reports the song's end.
    void execute();
    // Runs until a branch has been taken or `budget` cycles have passed.
    void execute_block(uint32_t budget);
    // Raises an exception and lets the BIOS handle it.
    void exception(uint32_t cause, bool in_delay_slot);
    // After every taken branch and BIOS call: runs the counters when an
    // event is due and raises the interrupt when one is pending and enabled.
    void branch_test();
    // Puts a load still in flight into its register.
    void land_pending_load();

    CpuState state;

private:
    struct PendingLoad {
        uint32_t reg = 0;
        uint32_t value = 0;
        bool active = false;
    };

    void step();
    void land(PendingLoad &load);
    void dispatch(uint32_t code);
    void special(uint32_t code);
    void regimm(uint32_t code);
    void cop0_op(uint32_t code);
    void load_store(uint32_t code);
    void take_branch(uint32_t target);
    void set(uint32_t reg, uint32_t value)
    {
        if (reg)
            state.r[reg] = value;
    }
    void enter_exception_vector();

    Console &console_;
    bool in_delay_slot_ = false;
    bool branch_taken_ = false;
    uint32_t branch_depth_ = 0;
    PendingLoad pending_;  // set by a delay-slot load, lands after the next instruction
    PendingLoad landing_;  // the one landing after the instruction being run
};

}  // namespace zb::psf

#endif
