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
uint32_t simm(uint32_t code) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(code))); }

// Loads (primary 32-38) and moves from COP0 (MFC0, CFC0) have their result
// delayed by one instruction.
bool is_delayed_load(uint32_t code)
{
    uint32_t op = code >> 26;
    return (op >= 32 && op <= 38) || (op == 16 && (rs_of(code) == 0 || rs_of(code) == 2));
}

// The registers an instruction at a branch target reads (a bit mask) and the
// one it writes (kNoRegister for none), for the load delay.
struct Operands {
    uint32_t reads = 0;
    uint32_t writes = kNoRegister;
};

Operands operands_of(uint32_t code)
{
    uint32_t rs = 1u << rs_of(code);
    uint32_t rt = 1u << rt_of(code);
    switch (code >> 26) {
    case 0:
        switch (code & 63) {
        case 0:
            return code ? Operands{rt, rd_of(code)} : Operands{};
        case 2:
        case 3:
            return {rt, rd_of(code)};
        case 4:
        case 6:
        case 7:
        case 32:
        case 33:
        case 34:
        case 35:
        case 36:
        case 37:
        case 38:
        case 39:
        case 42:
        case 43:
            return {rs | rt, rd_of(code)};
        case 8:
        case 17:
        case 19:
            return {rs};
        case 9:
            return {rs, rd_of(code)};
        case 24:
        case 25:
        case 26:
        case 27:
            return {rs | rt};
        default:
            return {};
        }
    case 1:
        switch (rt_of(code)) {
        case 0:
        case 1:
        case 2:
        case 16:
        case 17:
        case 18:
            return {rs};
        default:
            return {};
        }
    case 4:
    case 5:
        return {rs | rt};
    case 6:
    case 7:
    case 50:
    case 58:
        return {rs};
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 32:
    case 33:
    case 35:
    case 36:
    case 37:
        return {rs, rt_of(code)};
    case 34:
    case 38:
        return {rs | rt, rt_of(code)};
    case 40:
    case 41:
    case 42:
    case 43:
    case 46:
        return {rs | rt};
    case 16:
        return (rs_of(code) == 4 || rs_of(code) == 6) ? Operands{rt} : Operands{};
    default:
        return {};
    }
}

}  // namespace

void R3000A::reset()
{
    state = {};
    state.cop0[cop0::kPrid] = 2;
    state.cop0[cop0::kStatus] = 0x10900000;
    state.pc = kResetVector;
    in_delay_slot_ = false;
    branch_taken_ = false;
    branch_depth_ = 0;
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
    while (!branch_taken_ && state.cycle - start < budget && !console_.halted())
        step();
}

void R3000A::step()
{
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
    land(landing_);
    land(pending_);
}

void R3000A::enter_exception_vector()
{
    uint32_t &status = state.cop0[cop0::kStatus];
    state.pc = (status & kStatusBev) ? 0xbfc00180 : 0x80000080;
    status = (status & ~0x3fu) | ((status << 2) & 0x3c);
}

void R3000A::exception(uint32_t cause, bool in_delay_slot)
{
    state.cop0[cop0::kCause] = cause;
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
    if (console_.counters.due(state.cycle))
        console_.counters.update();
    uint32_t status = state.cop0[cop0::kStatus];
    if ((console_.hardware.interrupt_status() & console_.hardware.interrupt_mask()) && (status & 0x401) == 0x401) {
        state.cop0[cop0::kCause] = 0x400;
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
        bool read_by_target = r != 0 && (target_ops.reads >> r & 1);
        if (!read_by_target) {
            dispatch(slot);
        } else if (target_ops.writes != r) {
            old_value = state.r[r];
            dispatch(slot);
            held = {r, state.r[r], true};
        }
    } else {
        dispatch(slot);
        // A branch to itself: the program waits for the next counter event.
        if (state.pc == target + 8 && (slot >> 26) == 0)
            console_.counters.idle_skip();
    }
    --branch_depth_;

    state.pc = target;
    in_delay_slot_ = false;
    branch_test();
    if (held.active) {
        state.r[held.reg] = old_value;
        pending_ = held;
    }
}

void R3000A::dispatch(uint32_t code)
{
    uint32_t rs = rs_of(code);
    uint32_t rt = rt_of(code);
    uint32_t *r = state.r.data();
    switch (code >> 26) {
    case 0:
        return special(code);
    case 1:
        return regimm(code);
    case 2:
        return take_branch((state.pc & 0xf0000000) | (code & 0x3ffffff) << 2);
    case 3:
        r[31] = state.pc + 4;
        return take_branch((state.pc & 0xf0000000) | (code & 0x3ffffff) << 2);
    case 4:
        if (r[rs] == r[rt])
            take_branch(state.pc + (simm(code) << 2));
        return;
    case 5:
        if (r[rs] != r[rt])
            take_branch(state.pc + (simm(code) << 2));
        return;
    case 6:
        if (static_cast<int32_t>(r[rs]) <= 0)
            take_branch(state.pc + (simm(code) << 2));
        return;
    case 7:
        if (static_cast<int32_t>(r[rs]) > 0)
            take_branch(state.pc + (simm(code) << 2));
        return;
    case 8:
    case 9:
        return set(rt, r[rs] + simm(code));
    case 10:
        return set(rt, static_cast<int32_t>(r[rs]) < static_cast<int32_t>(simm(code)));
    case 11:
        return set(rt, r[rs] < simm(code));
    case 12:
        return set(rt, r[rs] & (code & 0xffff));
    case 13:
        return set(rt, r[rs] | (code & 0xffff));
    case 14:
        return set(rt, r[rs] ^ (code & 0xffff));
    case 15:
        return set(rt, code << 16);
    case 16:
        return cop0_op(code);
    case 32:
    case 33:
    case 34:
    case 35:
    case 36:
    case 37:
    case 38:
    case 40:
    case 41:
    case 42:
    case 43:
    case 46:
        return load_store(code);
    case kTrapOpcode:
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
    switch (code & 63) {
    case 0:
        return set(rd, r[rt] << sa_of(code));
    case 2:
        return set(rd, r[rt] >> sa_of(code));
    case 3:
        return set(rd, static_cast<uint32_t>(static_cast<int32_t>(r[rt]) >> sa_of(code)));
    case 4:
        return set(rd, r[rt] << (r[rs] & 31));
    case 6:
        return set(rd, r[rt] >> (r[rs] & 31));
    case 7:
        return set(rd, static_cast<uint32_t>(static_cast<int32_t>(r[rt]) >> (r[rs] & 31)));
    case 8:
        return take_branch(r[rs]);
    case 9: {
        // The link is written before rs is read.
        set(rd, state.pc + 4);
        return take_branch(r[rs]);
    }
    case 12:
        state.pc -= 4;
        return exception(0x20, in_delay_slot_);
    case 13:
        return;  // BREAK
    case 16:
        return set(rd, state.hi);
    case 17:
        state.hi = r[rs];
        return;
    case 18:
        return set(rd, state.lo);
    case 19:
        state.lo = r[rs];
        return;
    case 24: {
        int64_t product = int64_t{static_cast<int32_t>(r[rs])} * static_cast<int32_t>(r[rt]);
        state.lo = static_cast<uint32_t>(product);
        state.hi = static_cast<uint32_t>(static_cast<uint64_t>(product) >> 32);
        return;
    }
    case 25: {
        uint64_t product = uint64_t{r[rs]} * r[rt];
        state.lo = static_cast<uint32_t>(product);
        state.hi = static_cast<uint32_t>(product >> 32);
        return;
    }
    case 26: {
        int32_t dividend = static_cast<int32_t>(r[rs]);
        int32_t divisor = static_cast<int32_t>(r[rt]);
        if (divisor == 0)
            return;
        if (dividend == INT32_MIN && divisor == -1) {
            state.lo = 0x80000000;
            state.hi = 0;
            return;
        }
        state.lo = static_cast<uint32_t>(dividend / divisor);
        state.hi = static_cast<uint32_t>(dividend % divisor);
        return;
    }
    case 27:
        if (r[rt] == 0)
            return;
        state.lo = r[rs] / r[rt];
        state.hi = r[rs] % r[rt];
        return;
    case 32:
    case 33:
        return set(rd, r[rs] + r[rt]);
    case 34:
    case 35:
        return set(rd, r[rs] - r[rt]);
    case 36:
        return set(rd, r[rs] & r[rt]);
    case 37:
        return set(rd, r[rs] | r[rt]);
    case 38:
        return set(rd, r[rs] ^ r[rt]);
    case 39:
        return set(rd, ~(r[rs] | r[rt]));
    case 42:
        return set(rd, static_cast<int32_t>(r[rs]) < static_cast<int32_t>(r[rt]));
    case 43:
        return set(rd, r[rs] < r[rt]);
    default:
        return;
    }
}

void R3000A::regimm(uint32_t code)
{
    uint32_t rt = rt_of(code);
    bool negative = static_cast<int32_t>(state.r[rs_of(code)]) < 0;
    uint32_t target = state.pc + (simm(code) << 2);
    switch (rt) {
    case 0:
        if (negative)
            take_branch(target);
        return;
    case 1:
        if (!negative)
            take_branch(target);
        return;
    case 16:
        state.r[31] = state.pc + 4;
        if (negative)
            take_branch(target);
        return;
    case 17:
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
    uint32_t rs = rs_of(code);
    uint32_t rt = rt_of(code);
    uint32_t rd = rd_of(code);
    uint32_t &status = state.cop0[cop0::kStatus];
    if (rs == 16) {  // RFE
        status = (status & ~0xfu) | ((status >> 2) & 0xf);
        return;
    }
    switch (rs) {
    case 0:
    case 2:
        return set(rt, state.cop0[rd]);
    case 4:
    case 6:
        if (rd == cop0::kCause) {
            uint32_t cause = state.r[rt] & ~0xfc00u;
            state.cop0[cop0::kCause] = cause;
            // A software interrupt that is enabled is taken at once.
            if ((cause & status & 0x300) && (status & 1))
                exception(cause, in_delay_slot_);
            return;
        }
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
    uint32_t shift = (address & 3) * 8;
    switch (code >> 26) {
    case 32:
        return set(rt, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(memory.read8(address)))));
    case 33:
        return set(rt, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(memory.read16(address)))));
    case 34: {
        uint32_t word = memory.read32(address & ~3u);
        uint32_t keep = shift == 24 ? 0 : 0x00ffffffu >> shift;
        return set(rt, (state.r[rt] & keep) | (word << (24 - shift)));
    }
    case 35:
        return set(rt, memory.read32(address));
    case 36:
        return set(rt, memory.read8(address));
    case 37:
        return set(rt, memory.read16(address));
    case 38: {
        uint32_t word = memory.read32(address & ~3u);
        uint32_t keep = shift == 0 ? 0 : 0xffffff00u << (24 - shift);
        return set(rt, (state.r[rt] & keep) | (word >> shift));
    }
    case 40:
        return memory.write8(address, state.r[rt] & 0xff);
    case 41:
        return memory.write16(address, state.r[rt] & 0xffff);
    case 42: {
        uint32_t word = memory.read32(address & ~3u);
        uint32_t keep = shift == 24 ? 0 : 0xffffff00u << shift;
        return memory.write32(address & ~3u, (word & keep) | (state.r[rt] >> (24 - shift)));
    }
    case 43:
        return memory.write32(address, state.r[rt]);
    case 46: {
        uint32_t word = memory.read32(address & ~3u);
        uint32_t keep = shift == 0 ? 0 : 0x00ffffffu >> (24 - shift);
        return memory.write32(address & ~3u, (word & keep) | (state.r[rt] << shift));
    }
    default:
        return;
    }
}

}  // namespace zb::psf
