/*
 * Fetches, decodes and executes MIPS instructions on the register state, calling on the console
 * for memory, counters, interrupts and BIOS work. A step moves pc past the instruction before
 * dispatching it, so the handlers find the next address there. A taken branch runs its delay slot
 * within the same step, then sets pc to the target and tests counters and interrupts. Loads write
 * their register at once, except that a delay-slot load whose value the target reads passes
 * through pending_ and landing_ and takes effect one instruction later.
 */
#include "r3000a.h"

#include "console.h"

namespace zb::psf {

namespace {

constexpr uint32_t kResetVector = 0xbfc00000;
constexpr uint32_t kNoRegister = 32;
constexpr uint32_t kStatusBev = 1u << 22;

uint32_t rs_of(uint32_t code) { return (code >> 21) & 31; }
uint32_t rt_of(uint32_t code) { return (code >> 16) & 31; }
uint32_t rd_of(uint32_t code) { return (code >> 11) & 31; }
uint32_t sa_of(uint32_t code) { return (code >> 6) & 31; }
// Sign extension lets unsigned addition step backwards: 0xffff becomes 0xffffffff, which adds as
// -1.
uint32_t simm(uint32_t code) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(code))); }

// Loads (primary 32-38) and moves from COP0 (MFC0, CFC0) have their result
// delayed by one instruction.
bool is_delayed_load(uint32_t code)
{
    switch (opcode_of(code)) {
    case Opcode::kLb:
    case Opcode::kLh:
    case Opcode::kLwl:
    case Opcode::kLw:
    case Opcode::kLbu:
    case Opcode::kLhu:
    case Opcode::kLwr:
        return true;
    case Opcode::kCop0:
        return cop0_op_of(code) == Cop0Op::kMfc0 || cop0_op_of(code) == Cop0Op::kCfc0;
    default:
        return false;
    }
}

// The registers an instruction at a branch target reads (a bit mask) and the
// one it writes (kNoRegister for none), for the load delay.
struct Operands {
    uint32_t reads = 0;
    uint32_t writes = kNoRegister;
};

// take_branch looks at `writes` only when `reads` holds the loaded register, so instructions that
// write a register but read none, such as LUI and JAL, can share the empty default.
Operands operands_of(uint32_t code)
{
    uint32_t rs = 1u << rs_of(code);
    uint32_t rt = 1u << rt_of(code);
    switch (opcode_of(code)) {
    case Opcode::kSpecial:
        switch (special_of(code)) {
        case Special::kSll:
            return code ? Operands{rt, rd_of(code)} : Operands{};
        case Special::kSrl:
        case Special::kSra:
            return {rt, rd_of(code)};
        case Special::kSllv:
        case Special::kSrlv:
        case Special::kSrav:
        case Special::kAdd:
        case Special::kAddu:
        case Special::kSub:
        case Special::kSubu:
        case Special::kAnd:
        case Special::kOr:
        case Special::kXor:
        case Special::kNor:
        case Special::kSlt:
        case Special::kSltu:
            return {rs | rt, rd_of(code)};
        case Special::kJr:
        case Special::kMthi:
        case Special::kMtlo:
            return {rs};
        case Special::kJalr:
            return {rs, rd_of(code)};
        case Special::kMult:
        case Special::kMultu:
        case Special::kDiv:
        case Special::kDivu:
            return {rs | rt};
        default:
            return {};
        }
    case Opcode::kRegImm:
        switch (regimm_of(code)) {
        case RegImm::kBltz:
        case RegImm::kBgez:
        case RegImm::kBltzl:
        case RegImm::kBltzal:
        case RegImm::kBgezal:
        case RegImm::kBltzall:
            return {rs};
        default:
            return {};
        }
    case Opcode::kBeq:
    case Opcode::kBne:
        return {rs | rt};
    case Opcode::kBlez:
    case Opcode::kBgtz:
    case Opcode::kLwc2:
    case Opcode::kSwc2:
        return {rs};
    case Opcode::kAddi:
    case Opcode::kAddiu:
    case Opcode::kSlti:
    case Opcode::kSltiu:
    case Opcode::kAndi:
    case Opcode::kOri:
    case Opcode::kXori:
    case Opcode::kLb:
    case Opcode::kLh:
    case Opcode::kLw:
    case Opcode::kLbu:
    case Opcode::kLhu:
        return {rs, rt_of(code)};
    case Opcode::kLwl:
    case Opcode::kLwr:
        // These loads merge into the old rt, so it counts as read as well as written.
        return {rs | rt, rt_of(code)};
    case Opcode::kSb:
    case Opcode::kSh:
    case Opcode::kSwl:
    case Opcode::kSw:
    case Opcode::kSwr:
        return {rs | rt};
    case Opcode::kCop0: {
        Cop0Op op = cop0_op_of(code);
        return (op == Cop0Op::kMtc0 || op == Cop0Op::kCtc0) ? Operands{rt} : Operands{};
    }
    default:
        return {};
    }
}

}  // namespace

void R3000A::reset()
{
    state = {};
    state.cop0[cop0::kPrid] = 2;
    // This value leaves BEV clear, so exceptions go to 0x80000080 until the program sets that bit.
    state.cop0[cop0::kStatus] = 0x10900000;
    state.pc = kResetVector;
    in_delay_slot_ = false;
    branch_taken_ = false;
    branch_depth_ = 0;
    // A load left in flight from an earlier run would otherwise land in the cleared registers.
    pending_ = {};
    landing_ = {};
}

void R3000A::execute()
{
    while (console_.counters.spu_step(state.cycle)) {
        console_.spu.flush();
        step();
    }
}

void R3000A::execute_block(uint32_t budget)
{
    branch_taken_ = false;
    uint32_t start = state.cycle;
    // The unsigned difference survives the wrap of the cycle counter: from 0xfffffff0 to 0x10 is
    // 0x20 cycles. A budget of 0 runs nothing.
    while (!branch_taken_ && state.cycle - start < budget && !console_.halted())
        step();
}

void R3000A::step()
{
    // Taking the pending load over before the dispatch lets this instruction read the old value,
    // and frees pending_ for a load that its own delay slot may defer.
    landing_ = pending_;
    pending_.active = false;
    uint32_t code = console_.memory.fetch(state.pc);
    state.code = code;
    state.pc += 4;
    ++state.cycle;
    dispatch(code);
    land(landing_);
}

void R3000A::land(PendingLoad &load)
{
    if (load.active) {
        set(load.reg, load.value);
        load.active = false;
    }
}

void R3000A::land_pending_load()
{
    // The older load lands first, so if both name the same register the newer value stays.
    land(landing_);
    land(pending_);
}

void R3000A::enter_exception_vector()
{
    uint32_t &status = state.cop0[cop0::kStatus];
    state.pc = (status & kStatusBev) ? 0xbfc00180 : 0x80000080;
    // Pushes the stack of mode and interrupt-enable pairs: the low bits move up by two and the
    // lowest pair becomes 0, which disables interrupts. Status 0x401 becomes 0x404, and RFE turns
    // that back into 0x401.
    status = (status & ~0x3fu) | ((status << 2) & 0x3c);
}

void R3000A::exception(uint32_t cause, bool in_delay_slot)
{
    state.cop0[cop0::kCause] = cause;
    // The caller must have pc at the address to record. For a delay slot at 0x1004, EPC becomes
    // 0x1000, the branch, and bit 31 of the cause marks the case.
    if (in_delay_slot) {
        state.cop0[cop0::kCause] |= 0x80000000;
        state.cop0[cop0::kEpc] = state.pc - 4;
    } else {
        state.cop0[cop0::kEpc] = state.pc;
    }
    enter_exception_vector();
    console_.bios.exception();
}

void R3000A::branch_test()
{
    // The counters run first because their update can raise an interrupt, which the test below
    // then sees in the same call.
    if (console_.counters.due(state.cycle))
        console_.counters.update();
    uint32_t status = state.cop0[cop0::kStatus];
    // Status bit 0 enables interrupts as a whole and bit 10 the hardware line; both must be set,
    // hence the comparison with the full 0x401.
    if ((console_.hardware.interrupt_status() & console_.hardware.interrupt_mask()) && (status & 0x401) == 0x401) {
        state.cop0[cop0::kCause] = 0x400;
        // After a taken branch pc already holds the target, so EPC names the first instruction not
        // yet run.
        state.cop0[cop0::kEpc] = state.pc;
        enter_exception_vector();
        console_.bios.exception();
    }
}

// A taken branch: its delay slot runs first, then the target. A load in the
// delay slot whose value the target instruction reads lands only after that
// instruction, which sees the old value; when the target also writes the
// register, the load is dropped.
void R3000A::take_branch(uint32_t target)
{
    // The branch was the instruction this load waited for, so it lands before the delay slot can
    // read the register.
    land(landing_);
    // A branch in the delay slot of a branch in a delay slot is not taken:
    // no chain of such words can nest without end.
    if (branch_depth_ >= 2)
        return;
    in_delay_slot_ = true;
    branch_taken_ = true;
    uint32_t slot = console_.memory.fetch(state.pc);
    state.code = slot;
    state.pc += 4;
    ++state.cycle;

    ++branch_depth_;
    PendingLoad held;
    uint32_t old_value = 0;
    if (is_delayed_load(slot)) {
        uint32_t r = rt_of(slot);
        Operands target_ops = operands_of(console_.memory.fetch(target));
        // Register 0 is left out because a load into it changes nothing, so there is no old value
        // to protect.
        bool read_by_target = r != 0 && (target_ops.reads >> r & 1);
        if (!read_by_target) {
            dispatch(slot);
        } else if (target_ops.writes != r) {
            // The load runs now and its result is set aside. If r8 is 1, the slot loads 5 into r8
            // and the target adds r8 to itself, the target computes 2 and r8 becomes 5 after it.
            old_value = state.r[r];
            dispatch(slot);
            held = {r, state.r[r], true};
        }
    } else {
        // For a branch at 0x1000 to itself, pc is 0x1008 once the slot has run, which is target +
        // 8. The test also asks for a primary opcode of SPECIAL in the slot, which a NOP has.
        dispatch(slot);
        // A branch to itself: the program waits for the next counter event.
        if (state.pc == target + 8 && opcode_of(slot) == Opcode::kSpecial)
            console_.counters.idle_skip();
    }
    --branch_depth_;

    // A branch taken inside the slot has left its own target in pc; the outer target replaces it.
    state.pc = target;
    in_delay_slot_ = false;
    branch_test();
    if (held.active) {
        // The old value returns only after branch_test, so an interrupt taken there finds the
        // loaded value in the register. The next step moves pending_ to landing_.
        state.r[held.reg] = old_value;
        pending_ = held;
    }
}

void R3000A::dispatch(uint32_t code)
{
    // pc is already at the delay slot here, so branch offsets count from there and links are pc +
    // 4. A branch at 0x1000 with offset 0xffff goes to 0x1004 - 4, which is itself.
    uint32_t rs = rs_of(code);
    uint32_t rt = rt_of(code);
    uint32_t *r = state.r.data();
    switch (opcode_of(code)) {
    case Opcode::kSpecial:
        return special(code);
    case Opcode::kRegImm:
        return regimm(code);
    case Opcode::kJ:
        return take_branch((state.pc & 0xf0000000) | (code & 0x3ffffff) << 2);
    case Opcode::kJal:
        // The link is written before the delay slot runs, so the slot already sees it in r31.
        r[31] = state.pc + 4;
        return take_branch((state.pc & 0xf0000000) | (code & 0x3ffffff) << 2);
    case Opcode::kBeq:
        if (r[rs] == r[rt])
            take_branch(state.pc + (simm(code) << 2));
        return;
    case Opcode::kBne:
        if (r[rs] != r[rt])
            take_branch(state.pc + (simm(code) << 2));
        return;
    case Opcode::kBlez:
        if (static_cast<int32_t>(r[rs]) <= 0)
            take_branch(state.pc + (simm(code) << 2));
        return;
    case Opcode::kBgtz:
        if (static_cast<int32_t>(r[rs]) > 0)
            take_branch(state.pc + (simm(code) << 2));
        return;
    case Opcode::kAddi:
    case Opcode::kAddiu:
        // Overflow wraps for both forms; ADDI raises no exception.
        return set(rt, r[rs] + simm(code));
    case Opcode::kSlti:
        return set(rt, static_cast<int32_t>(r[rs]) < static_cast<int32_t>(simm(code)));
    case Opcode::kSltiu:
        // The immediate is sign-extended first and compared unsigned afterwards, so 0xffff stands
        // for 0xffffffff, not 65535.
        return set(rt, r[rs] < simm(code));
    case Opcode::kAndi:
        return set(rt, r[rs] & (code & 0xffff));
    case Opcode::kOri:
        return set(rt, r[rs] | (code & 0xffff));
    case Opcode::kXori:
        return set(rt, r[rs] ^ (code & 0xffff));
    case Opcode::kLui:
        return set(rt, code << 16);
    case Opcode::kCop0:
        return cop0_op(code);
    case Opcode::kLb:
    case Opcode::kLh:
    case Opcode::kLwl:
    case Opcode::kLw:
    case Opcode::kLbu:
    case Opcode::kLhu:
    case Opcode::kLwr:
    case Opcode::kSb:
    case Opcode::kSh:
    case Opcode::kSwl:
    case Opcode::kSw:
    case Opcode::kSwr:
        return load_store(code);
    case Opcode::kBiosTrap:
        return console_.bios.trap(code & 0xff);
    default:
        return;  // coprocessor 2, LWC2, SWC2 and unused codes
    }
}

void R3000A::special(uint32_t code)
{
    uint32_t rs = rs_of(code);
    uint32_t rt = rt_of(code);
    uint32_t rd = rd_of(code);
    uint32_t *r = state.r.data();
    switch (special_of(code)) {
    case Special::kSll:
        return set(rd, r[rt] << sa_of(code));
    case Special::kSrl:
        return set(rd, r[rt] >> sa_of(code));
    case Special::kSra:
        return set(rd, static_cast<uint32_t>(static_cast<int32_t>(r[rt]) >> sa_of(code)));
    case Special::kSllv:
        return set(rd, r[rt] << (r[rs] & 31));
    case Special::kSrlv:
        return set(rd, r[rt] >> (r[rs] & 31));
    case Special::kSrav:
        return set(rd, static_cast<uint32_t>(static_cast<int32_t>(r[rt]) >> (r[rs] & 31)));
    case Special::kJr:
        return take_branch(r[rs]);
    case Special::kJalr: {
        // The link is written before rs is read.
        set(rd, state.pc + 4);
        return take_branch(r[rs]);
    }
    case Special::kSyscall:
        // Steps back to the SYSCALL itself, so that EPC names it or, from a delay slot, the branch
        // before it.
        state.pc -= 4;
        return exception(cause_of(ExceptionCode::kSyscall), in_delay_slot_);
    case Special::kBreak:
        return;  // BREAK
    case Special::kMfhi:
        return set(rd, state.hi);
    case Special::kMthi:
        state.hi = r[rs];
        return;
    case Special::kMflo:
        return set(rd, state.lo);
    case Special::kMtlo:
        state.lo = r[rs];
        return;
    case Special::kMult: {
        int64_t product = int64_t{static_cast<int32_t>(r[rs])} * static_cast<int32_t>(r[rt]);
        state.lo = static_cast<uint32_t>(product);
        state.hi = static_cast<uint32_t>(static_cast<uint64_t>(product) >> 32);
        return;
    }
    case Special::kMultu: {
        uint64_t product = uint64_t{r[rs]} * r[rt];
        state.lo = static_cast<uint32_t>(product);
        state.hi = static_cast<uint32_t>(product >> 32);
        return;
    }
    case Special::kDiv: {
        int32_t dividend = static_cast<int32_t>(r[rs]);
        int32_t divisor = static_cast<int32_t>(r[rt]);
        // Division by zero leaves lo and hi as they were and keeps the host from dividing by zero.
        if (divisor == 0)
            return;
        // The quotient 2^31 does not fit in int32_t and the division would be undefined in C++, so
        // this pair gets its result by hand.
        if (dividend == INT32_MIN && divisor == -1) {
            state.lo = 0x80000000;
            state.hi = 0;
            return;
        }
        state.lo = static_cast<uint32_t>(dividend / divisor);
        state.hi = static_cast<uint32_t>(dividend % divisor);
        return;
    }
    case Special::kDivu:
        if (r[rt] == 0)
            return;
        state.lo = r[rs] / r[rt];
        state.hi = r[rs] % r[rt];
        return;
    case Special::kAdd:
    case Special::kAddu:
        return set(rd, r[rs] + r[rt]);
    case Special::kSub:
    case Special::kSubu:
        return set(rd, r[rs] - r[rt]);
    case Special::kAnd:
        return set(rd, r[rs] & r[rt]);
    case Special::kOr:
        return set(rd, r[rs] | r[rt]);
    case Special::kXor:
        return set(rd, r[rs] ^ r[rt]);
    case Special::kNor:
        return set(rd, ~(r[rs] | r[rt]));
    case Special::kSlt:
        return set(rd, static_cast<int32_t>(r[rs]) < static_cast<int32_t>(r[rt]));
    case Special::kSltu:
        return set(rd, r[rs] < r[rt]);
    default:
        return;
    }
}

void R3000A::regimm(uint32_t code)
{
    // The sign is taken before the link is written, so a test of r31 sees its old value.
    bool negative = static_cast<int32_t>(state.r[rs_of(code)]) < 0;
    uint32_t target = state.pc + (simm(code) << 2);
    switch (regimm_of(code)) {
    case RegImm::kBltz:
        if (negative)
            take_branch(target);
        return;
    case RegImm::kBgez:
        if (!negative)
            take_branch(target);
        return;
    case RegImm::kBltzal:
        // The link is written whether or not the branch is taken.
        state.r[31] = state.pc + 4;
        if (negative)
            take_branch(target);
        return;
    case RegImm::kBgezal:
        state.r[31] = state.pc + 4;
        if (!negative)
            take_branch(target);
        return;
    default:
        return;
    }
}

void R3000A::cop0_op(uint32_t code)
{
    uint32_t rt = rt_of(code);
    uint32_t rd = rd_of(code);
    uint32_t &status = state.cop0[cop0::kStatus];
    switch (cop0_op_of(code)) {
    case Cop0Op::kRfe:
        // Pops what enter_exception_vector pushed; bits 4 and 5 keep their value.
        status = (status & ~0xfu) | ((status >> 2) & 0xf);
        return;
    case Cop0Op::kMfc0:
    case Cop0Op::kCfc0:
        return set(rt, state.cop0[rd]);
    case Cop0Op::kMtc0:
    case Cop0Op::kCtc0:
        if (rd == cop0::kCause) {
            // Bits 10 to 15 belong to the hardware lines and are masked out of the write, while
            // the software interrupt bits 8 and 9 pass.
            uint32_t cause = state.r[rt] & ~0xfc00u;
            state.cop0[cop0::kCause] = cause;
            // A software interrupt that is enabled is taken at once.
            if ((cause & status & 0x300) && (status & 1))
                exception(cause, in_delay_slot_);
            return;
        }
        // Enabling interrupts through status takes none here; a waiting one is seen at the next
        // branch_test.
        state.cop0[rd] = state.r[rt];
        return;
    default:
        return;
    }
}

void R3000A::load_store(uint32_t code)
{
    uint32_t rt = rt_of(code);
    uint32_t address = state.r[rs_of(code)] + simm(code);
    MemoryMap &memory = console_.memory;
    // Bit position of the addressed byte within its aligned word: 8 for an address ending in
    // binary 01.
    uint32_t shift = (address & 3) * 8;
    switch (opcode_of(code)) {
    case Opcode::kLb:
        return set(rt, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(memory.read8(address)))));
    case Opcode::kLh:
        return set(rt, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(memory.read16(address)))));
    case Opcode::kLwl: {
        // Fills rt from the top with the bytes up to the address. For word 0x44332211, rt
        // 0xaabbccdd and shift 8, the low half 0xccdd stays and the result is 0x2211ccdd.
        uint32_t word = memory.read32(address & ~3u);
        uint32_t keep = shift == 24 ? 0 : 0x00ffffffu >> shift;
        return set(rt, (state.r[rt] & keep) | (word << (24 - shift)));
    }
    case Opcode::kLw:
        return set(rt, memory.read32(address));
    case Opcode::kLbu:
        return set(rt, memory.read8(address));
    case Opcode::kLhu:
        return set(rt, memory.read16(address));
    case Opcode::kLwr: {
        // The counterpart fills rt from the bottom: the same values give 0xaa443322. The two
        // together load an unaligned word.
        uint32_t word = memory.read32(address & ~3u);
        uint32_t keep = shift == 0 ? 0 : 0xffffff00u << (24 - shift);
        return set(rt, (state.r[rt] & keep) | (word >> shift));
    }
    case Opcode::kSb:
        return memory.write8(address, state.r[rt] & 0xff);
    case Opcode::kSh:
        return memory.write16(address, state.r[rt] & 0xffff);
    case Opcode::kSwl: {
        // Only part of the word changes, so it is read, merged and written back. With the same
        // values memory becomes 0x4433aabb.
        uint32_t word = memory.read32(address & ~3u);
        uint32_t keep = shift == 24 ? 0 : 0xffffff00u << shift;
        return memory.write32(address & ~3u, (word & keep) | (state.r[rt] >> (24 - shift)));
    }
    case Opcode::kSw:
        return memory.write32(address, state.r[rt]);
    case Opcode::kSwr: {
        // Here the low bytes of rt go in from the address upwards, giving 0xbbccdd11 for the same
        // values.
        uint32_t word = memory.read32(address & ~3u);
        uint32_t keep = shift == 0 ? 0 : 0x00ffffffu >> (24 - shift);
        return memory.write32(address & ~3u, (word & keep) | (state.r[rt] << shift));
    }
    default:
        return;
    }
}

}  // namespace zb::psf
