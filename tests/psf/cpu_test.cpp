// The interpreter against results worked by hand from the MIPS I
// instruction definitions: each case is a short program and the registers
// it must leave.
#include <gtest/gtest.h>

#include <functional>

#include "psf_test_support.h"

namespace {

using namespace zb::fixtures::mips;
using zb::test::psf::Machine;

// Small MIPS programs are assembled in memory, run on the interpreter and judged by what they
// leave behind. A table test hands its cases to run_case, which puts a jump-to-self at the label
// "end" behind the case's code, loads the words into a fresh Machine, runs until that address is
// reached and compares registers. The partial-word and polling tests build their own Machine,
// because they need several results from one run or a second piece of code. The self-branch test
// drives execute_block directly, since its program never reaches an end.
constexpr uint32_t kOrigin = 0x80010000;
// Data lies 0x10000 bytes above the code, so a store in a test cannot overwrite the program that
// is running.
constexpr uint32_t kData = 0x80020000;

struct Case {
    const char *name;
    // Emits the body alone. It may branch to "end" before that label exists, because run_case
    // defines it afterwards.
    std::function<void(Assembler &)> program;
    // Registers left out of this list are not compared, so a program may use others as scratch.
    std::vector<std::pair<Reg, uint32_t>> expected;
};

// Runs `body` followed by a jump-to-self at "end".
void run_case(const Case &c)
{
    // A new machine for each case. Several cases expect 0 in a register they never wrote, which
    // would fail if the previous case's registers were carried over.
    Machine machine;
    Assembler a(kOrigin);
    c.program(a);
    a.label("end");
    // The loop gives the program a fixed address to stop at, and the nop fills the jump's delay
    // slot so that nothing after the body changes a register.
    a.j("end");
    a.nop();
    machine.load(kOrigin, a);
    // A failed ASSERT returns from run_case only: this case's registers are not compared, and the
    // caller's loop goes on with the next case.
    ASSERT_TRUE(machine.run_to(a.address_of("end"))) << c.name;
    for (auto [reg, value] : c.expected)
        EXPECT_EQ(machine.reg(reg), value) << c.name << ": register " << reg;
}

TEST(Cpu, ImmediateAndRegisterGroups)
{
    const Case cases[] = {
        {"addiu negative",
         [](Assembler &a) {
             a.ori(t0, zero, 5);
             // The immediate is sign-extended before the addition: 5 - 7 = -2, which is
             // 0xfffffffe.
             a.addiu(t1, t0, -7);
         },
         {{t1, 0xfffffffe}}},
        {"addi wraps without a trap",
         [](Assembler &a) {
             a.li(t0, 0x7fffffff);
             a.addi(t1, t0, 1);
         },
         {{t1, 0x80000000}}},
        {"slti signed",
         [](Assembler &a) {
             a.addiu(t0, zero, -5);
             // The comparison is strict: -5 < -4 gives 1, -5 < -5 gives 0.
             a.slti(t1, t0, -4);
             a.slti(t2, t0, -5);
         },
         {{t1, 1}, {t2, 0}}},
        {"sltiu 0xffff compares with 0xffffffff",
         [](Assembler &a) {
             a.addiu(t0, zero, -2);
             // The immediate is sign-extended first and compared unsigned after that: 0xfffffffe <
             // 0xffffffff. Zero-extended to 0x0000ffff it would give 0, so t1 is the result that
             // tells the two apart.
             a.sltiu(t1, t0, 0xffff);
             a.sltiu(t2, zero, 0xffff);
         },
         {{t1, 1}, {t2, 1}}},
        {"logic immediates zero-extend",
         [](Assembler &a) {
             a.li(t0, 0xffff0f0f);
             // Sign extension would show in each result: the AND would keep the upper half and
             // give 0xffff000f, the OR would give 0xffff8000, and the XOR would invert the upper
             // half.
             a.andi(t1, t0, 0xf0ff);
             a.ori(t2, zero, 0x8000);
             a.xori(t3, t0, 0xffff);
         },
         {{t1, 0x000f}, {t2, 0x8000}, {t3, 0xfffff0f0}}},
        {"lui", [](Assembler &a) { a.lui(t0, 0x1234); }, {{t0, 0x12340000}}},
        {"register arithmetic and logic",
         [](Assembler &a) {
             // The operands make both addu and subu cross 32 bits: the sum 0x100e100e0 loses its
             // carry, and the difference borrows and becomes 0x1eff1f00.
             a.li(t0, 0xf0f0f0f0);
             a.li(t1, 0x0ff00ff0);
             a.addu(t2, t0, t1);
             a.subu(t3, t1, t0);
             a.and_(t4, t0, t1);
             a.or_(t5, t0, t1);
             a.xor_(t6, t0, t1);
             a.nor(t7, t0, t1);
             a.add(s0, t0, t0);
             a.sub(s1, zero, t1);
         },
         {{t2, 0x00e100e0},
          {t3, 0x1eff1f00},
          {t4, 0x00f000f0},
          {t5, 0xfff0fff0},
          {t6, 0xff00ff00},
          {t7, 0x000f000f},
          {s0, 0xe1e1e1e0},
          {s1, 0xf00ff010}}},
        {"set on less than, signed and unsigned",
         [](Assembler &a) {
             // The same bits are -1 for slt and 0xffffffff for sltu, so the two comparisons with 1
             // must disagree.
             a.addiu(t0, zero, -1);
             a.ori(t1, zero, 1);
             a.slt(t2, t0, t1);
             a.sltu(t3, t0, t1);
         },
         {{t2, 1}, {t3, 0}}},
        {"shifts",
         [](Assembler &a) {
             // Bits 0 and 31 are both set, so a left shift shows the top bit falling out and the
             // right shifts show whether the sign is copied in.
             a.li(t0, 0x80000001);
             a.sll(t1, t0, 4);
             a.srl(t2, t0, 31);
             a.sra(t3, t0, 31);
             a.ori(t4, zero, 33);
             a.sllv(t5, t0, t4);  // by 33 & 31 = 1
             // The register forms use the low five bits of the amount: 36 & 31 = 4, giving
             // 0xf8000000 arithmetic and 0x08000000 logical.
             a.ori(t4, zero, 36);
             a.srav(t6, t0, t4);
             a.srlv(t7, t0, t4);
         },
         {{t1, 0x00000010}, {t2, 1}, {t3, 0xffffffff}, {t5, 0x00000002}, {t6, 0xf8000000}, {t7, 0x08000000}}},
        {"zero register stays zero",
         [](Assembler &a) {
             a.ori(zero, zero, 5);
             a.addu(t0, zero, zero);
         },
         {{zero, 0}, {t0, 0}}},
    };
    for (const Case &c : cases)
        run_case(c);
}

TEST(Cpu, MultiplyAndDivide)
{
    const Case cases[] = {
        {"mult signed",
         [](Assembler &a) {
             // -2 x 3 = -6 as a 64-bit value, so hi is filled with the sign. An unsigned product
             // would leave 2 in hi.
             a.addiu(t0, zero, -2);
             a.ori(t1, zero, 3);
             a.mult(t0, t1);
             a.mflo(t2);
             a.mfhi(t3);
         },
         {{t2, 0xfffffffa}, {t3, 0xffffffff}}},
        {"multu",
         [](Assembler &a) {
             a.addiu(t0, zero, -1);
             a.ori(t1, zero, 2);
             a.multu(t0, t1);
             a.mflo(t2);
             a.mfhi(t3);
         },
         {{t2, 0xfffffffe}, {t3, 1}}},
        {"div rounds towards zero",
         [](Assembler &a) {
             // -7 / 2 is -3 with remainder -1: the remainder takes the sign of the dividend.
             // Rounding down would give -4 and 1.
             a.addiu(t0, zero, -7);
             a.ori(t1, zero, 2);
             a.div(t0, t1);
             a.mflo(t2);
             a.mfhi(t3);
         },
         {{t2, 0xfffffffd}, {t3, 0xffffffff}}},
        {"divu",
         [](Assembler &a) {
             // The same bits read unsigned are 0xfffffff9, so the quotient is 0x7ffffffc and the
             // remainder 1.
             a.addiu(t0, zero, -7);
             a.ori(t1, zero, 2);
             a.divu(t0, t1);
             a.mflo(t2);
             a.mfhi(t3);
         },
         {{t2, 0x7ffffffc}, {t3, 1}}},
        {"div by zero leaves lo and hi",
         [](Assembler &a) {
             // lo and hi are filled with different values first, so a division that wrote either
             // of them, or swapped them, would show.
             a.ori(t0, zero, 11);
             a.mtlo(t0);
             a.ori(t1, zero, 22);
             a.mthi(t1);
             a.div(t0, zero);
             a.divu(t0, zero);
             a.mflo(t2);
             a.mfhi(t3);
         },
         {{t2, 11}, {t3, 22}}},
        // Fault: the host's division trapped on the one quotient that does not fit.
        {"div of 0x80000000 by -1",
         [](Assembler &a) {
             // The true quotient is 2 to the 31st, one more than a signed word holds. The expected
             // result is the wrapped quotient with remainder 0.
             a.lui(t0, 0x8000);
             a.addiu(t1, zero, -1);
             a.div(t0, t1);
             a.mflo(t2);
             a.mfhi(t3);
         },
         {{t2, 0x80000000}, {t3, 0}}},
    };
    for (const Case &c : cases)
        run_case(c);
}

TEST(Cpu, LoadsAndStores)
{
    const Case cases[] = {
        {"byte and half-word extension",
         [](Assembler &a) {
             a.li(s0, kData);
             // Stored little-endian as 01 80 01 80. Byte 0 has its sign bit clear and byte 1 has
             // it set, so lb gives 1 at +0 and 0xffffff80 at +1.
             a.li(t0, 0x80018001);
             a.sw(t0, 0, s0);
             a.lb(t1, 0, s0);
             a.lbu(t2, 0, s0);
             a.lh(t3, 0, s0);
             a.lhu(t4, 0, s0);
             a.lb(t5, 1, s0);
         },
         {{t1, 1}, {t2, 1}, {t3, 0xffff8001}, {t4, 0x8001}, {t5, 0xffffff80}}},
        {"stores of each width",
         [](Assembler &a) {
             a.li(s0, kData);
             a.li(t0, 0x11223344);
             a.sw(t0, 0, s0);
             a.ori(t1, zero, 0xaabb);
             // The bytes go from 44 33 22 11 to 44 33 bb aa here, and the byte store then makes
             // them cc 33 bb aa. Neither store may touch its neighbours.
             a.sh(t1, 2, s0);
             a.ori(t1, zero, 0xcc);
             a.sb(t1, 0, s0);
             a.lw(t2, 0, s0);
         },
         {{t2, 0xaabb33cc}}},
        {"word access needs no alignment",
         [](Assembler &a) {
             a.li(s0, kData);
             a.li(t0, 0x44332211);
             a.sw(t0, 0, s0);
             a.li(t0, 0x88776655);
             a.sw(t0, 4, s0);
             // Both loads straddle the two stored words: +1 takes 22 33 44 55 and +3 takes 44 55.
             a.lw(t1, 1, s0);
             a.lhu(t2, 3, s0);
         },
         {{t1, 0x55443322}, {t2, 0x5544}}},
    };
    for (const Case &c : cases)
        run_case(c);
}

// Memory holds 11 22 33 44 55 66 77 88; rt starts as 0xaabbccdd.
TEST(Cpu, PartialWordLoadsAndStoresAtEveryOffset)
{
    struct Row {
        uint32_t offset;
        // For the loads this is the register after the merge, for the stores the whole memory word
        // afterwards.
        uint32_t lwl, lwr, swl, swr;
    };
    // At +1, lwl puts bytes 0 and 1 into the top half of rt (0x2211ccdd), and lwr puts bytes 1 to
    // 3 into its low three bytes (0xaa443322). The stores mirror this. The left forms move a full
    // word at +3, the right forms at +0.
    const Row rows[] = {
        {0, 0x11bbccdd, 0x44332211, 0x443322aa, 0xaabbccdd},
        {1, 0x2211ccdd, 0xaa443322, 0x4433aabb, 0xbbccdd11},
        {2, 0x332211dd, 0xaabb4433, 0x44aabbcc, 0xccdd2211},
        {3, 0x44332211, 0xaabbcc44, 0xaabbccdd, 0xdd332211},
    };
    for (const Row &row : rows) {
        Machine machine;
        Assembler a(kOrigin);
        a.li(s0, kData);
        a.li(t0, 0x44332211);
        a.sw(t0, 0, s0);
        a.li(t0, 0x88776655);
        a.sw(t0, 4, s0);
        a.li(s1, 0xaabbccdd);
        // Each load merges into its own copy, so s1 keeps the original pattern for the two stores.
        a.addu(t1, s1, zero);
        a.lwl(t1, static_cast<int32_t>(row.offset), s0);
        a.addu(t2, s1, zero);
        a.lwr(t2, static_cast<int32_t>(row.offset), s0);
        a.swl(s1, static_cast<int32_t>(row.offset), s0);
        a.lw(t3, 0, s0);
        // swl has changed the word, so it is put back before swr; otherwise the swr column would
        // show both stores mixed.
        a.li(t0, 0x44332211);
        a.sw(t0, 0, s0);
        a.swr(s1, static_cast<int32_t>(row.offset), s0);
        a.lw(t4, 0, s0);
        a.label("end");
        a.j("end");
        a.nop();
        machine.load(kOrigin, a);
        ASSERT_TRUE(machine.run_to(a.address_of("end")));
        EXPECT_EQ(machine.reg(t1), row.lwl) << "LWL at +" << row.offset;
        EXPECT_EQ(machine.reg(t2), row.lwr) << "LWR at +" << row.offset;
        EXPECT_EQ(machine.reg(t3), row.swl) << "SWL at +" << row.offset;
        EXPECT_EQ(machine.reg(t4), row.swr) << "SWR at +" << row.offset;
    }
    // The pair reads an unaligned word.
    run_case({"LWR/LWL pair",
              [](Assembler &a) {
                  a.li(s0, kData);
                  a.li(t0, 0x44332211);
                  a.sw(t0, 0, s0);
                  a.li(t0, 0x88776655);
                  a.sw(t0, 4, s0);
                  // lwr fills the low three bytes with 22 33 44 and lwl adds 55 on top. They
                  // follow each other directly on t1, so lwl must merge with the value lwr has
                  // just loaded.
                  a.lwr(t1, 1, s0);
                  a.lwl(t1, 4, s0);
              },
              {{t1, 0x55443322}}});
}

TEST(Cpu, JumpsAndBranchesRunTheirDelaySlot)
{
    const Case cases[] = {
        {"jal links past the delay slot",
         [](Assembler &a) {
             a.label("call");
             // The jump is the first word, so ra becomes kOrigin + 8, the address of the jump to
             // "end". Both delay slots must run: t0 shows the one after jal, t1 the one after jr.
             a.jal("sub");
             a.ori(t0, zero, 1);  // delay slot
             a.j("end");
             a.nop();
             a.label("sub");
             a.addu(s0, ra, zero);
             a.jr(ra);
             a.ori(t1, zero, 2);
         },
         {{t0, 1}, {t1, 2}, {s0, kOrigin + 8}}},
        {"jalr links before it reads rs",
         [](Assembler &a) {
             // li takes two words even for 0, which puts jalr at kOrigin + 8 and its link address
             // at kOrigin + 16, the ori below. Reading rs before linking would jump to address 0.
             a.li(t0, 0);
             a.label("here");
             a.jalr(t0, t0);  // jumps to its own link address, not to 0
             a.nop();
             a.ori(s0, zero, 7);
         },
         {{s0, 7}, {t0, kOrigin + 16}}},
        {"branches taken and not taken",
         [](Assembler &a) {
             // With t0 = -1, the branches that must not be taken aim at "end", so taking one
             // wrongly leaves s4 at 0. Those that must be taken jump over a write of 99.
             a.addiu(t0, zero, -1);
             a.beq(t0, zero, "end");
             a.ori(s0, zero, 1);
             a.bne(t0, zero, "b1");
             a.ori(s1, zero, 1);
             a.ori(s1, zero, 99);
             a.label("b1");
             a.blez(t0, "b2");
             a.nop();
             a.ori(s2, zero, 99);
             a.label("b2");
             a.bgtz(t0, "end");
             a.nop();
             a.bltz(t0, "b3");
             a.nop();
             a.ori(s3, zero, 99);
             a.label("b3");
             a.bgez(t0, "end");
             a.nop();
             a.ori(s4, zero, 5);
         },
         {{s0, 1}, {s1, 1}, {s2, 0}, {s3, 0}, {s4, 5}}},
        {"bgezal with a negative register links and does not branch",
         [](Assembler &a) {
             a.addiu(t0, zero, -1);
             // Second word of the program, so the link is kOrigin + 4 + 8. It is written although
             // the condition is false.
             a.bgezal(t0, "end");
             a.nop();
             a.ori(s0, zero, 3);
         },
         {{s0, 3}, {ra, kOrigin + 12}}},
        {"bltzal branches and links",
         [](Assembler &a) {
             a.addiu(t0, zero, -1);
             a.bltzal(t0, "skip");
             a.nop();
             a.ori(s0, zero, 99);
             a.label("skip");
         },
         {{s0, 0}, {ra, kOrigin + 12}}},
    };
    for (const Case &c : cases)
        run_case(c);
}

TEST(Cpu, LoadDelayAtBranchTargets)
{
    const Case cases[] = {
        {"the target sees the value before the load, the load lands after it",
         [](Assembler &a) {
             a.li(t3, kData);
             a.ori(t0, zero, 5);
             a.sw(t0, 0, t3);
             a.beq(zero, zero, "target");
             a.lw(v0, 0, t3);
             a.label("target");
             // v0 still reads as 0 here, so this branch is taken and s0 becomes 1. An early
             // landing would fall through and leave 2. The final v0 = 5 proves that the load was
             // delayed and not lost.
             a.beq(v0, zero, "saw_old");
             a.nop();
             a.j("end");
             a.ori(s0, zero, 2);
             a.label("saw_old");
             a.ori(s0, zero, 1);
         },
         {{s0, 1}, {v0, 5}}},
        {"a load whose target writes the register is dropped",
         [](Assembler &a) {
             a.li(t3, kData);
             a.ori(t0, zero, 100);
             a.sw(t0, 0, t3);
             a.ori(a1, zero, 10);
             a.beq(zero, zero, "target");
             a.lw(a1, 0, t3);
             a.label("target");
             // Reads the old 10 and writes 11. The pending 100 must not land on top of it
             // afterwards, and must not be added to either.
             a.addiu(a1, a1, 1);
         },
         {{a1, 11}}},
        {"a target that does not read the register sees the load",
         [](Assembler &a) {
             a.li(t3, kData);
             a.ori(t0, zero, 100);
             a.sw(t0, 0, t3);
             a.beq(zero, zero, "target");
             a.lw(a1, 0, t3);
             a.label("target");
             a.addu(s0, a1, zero);  // reads a1: old value
             a.addu(s1, a1, zero);  // after the landing
         },
         {{s0, 0}, {s1, 100}}},
    };
    for (const Case &c : cases)
        run_case(c);
}

// Fault: the load delay at a branch target ran the target nested inside
// the branch, so a polling loop recursed without end and never saw the
// word change. Here a vertical-blank handler counts in memory while the main
// program polls the count with the load in the branch's delay slot.
TEST(Cpu, PollingLoopWithLoadInDelaySlotSeesTheWordChange)
{
    Machine machine;
    Assembler a(kOrigin);
    a.li(s0, kData);
    a.li(a0, 0xf2000003);
    a.ori(a1, zero, 2);
    a.ori(a2, zero, 0x1000);
    // Must match the address at which the handler is assembled and loaded further down.
    a.li(a3, kOrigin + 0x400);
    a.ori(t2, zero, 0xb0);
    a.jalr(ra, t2);
    // Runs in the delay slot, so t1 is set before the code at 0xb0 starts.
    a.ori(t1, zero, 0x08);
    // The second call takes the first one's result as its argument, so the order of the two calls
    // matters.
    a.addu(a0, v0, zero);
    a.ori(t2, zero, 0xb0);
    a.jalr(ra, t2);
    a.ori(t1, zero, 0x0c);
    a.lui(t0, 0x1f80);
    a.ori(t1, zero, 1);
    // Address 0x1f801074, the interrupt mask. Bit 0 lets the vertical blank through, and the
    // status register is enabled only after that, when the handler is already registered.
    a.sw(t1, 0x1074, t0);
    a.ori(t1, zero, 0x401);
    a.mtc0(t1, 12);
    // Clears what the call left in v0; a leftover of 8 or more would end the loop before a single
    // blank.
    a.addu(v0, zero, zero);
    a.label("poll");
    // Reads v0 at the branch target, so it tests the count loaded one turn earlier. The load also
    // runs on the final, untaken branch.
    a.slti(t4, v0, 8);
    a.bne(t4, zero, "poll");
    a.lw(v0, 0, s0);
    a.label("end");
    a.j("end");
    a.nop();
    machine.load(kOrigin, a);
    Assembler handler(kOrigin + 0x400);
    // The handler keeps to k0 and k1, registers the polling program does not use.
    handler.li(k0, kData);
    handler.lw(k1, 0, k0);
    handler.addiu(k1, k1, 1);
    handler.sw(k1, 0, k0);
    handler.jr(ra);
    handler.nop();
    machine.load(kOrigin + 0x400, handler.words(), false);

    // Eight blanks at three instructions a turn: about 750000 turns.
    ASSERT_TRUE(machine.run_to(a.address_of("end"), 8 * 282240 + 100000));
    EXPECT_EQ(machine.reg(v0), 8u);
}

TEST(Cpu, BranchToItselfSkipsToTheNextCounterEvent)
{
    Machine machine;
    Assembler a(kOrigin);
    a.label("self");
    a.beq(zero, zero, "self");
    a.nop();
    machine.load(kOrigin, a);
    // The budget is 100 cycles, yet the clock must advance to the event at 282240: a loop that
    // changes nothing can be skipped in one step.
    machine.console.cpu.execute_block(100);
    EXPECT_EQ(machine.console.cpu.state.cycle, 282240u);
    EXPECT_EQ(machine.console.hardware.interrupt_status() & 1, 1u) << "the vertical blank was raised";
    // A second call finds the same loop and must move on by one more full period, not stay at the
    // event already handled.
    machine.console.cpu.execute_block(100);
    EXPECT_EQ(machine.console.cpu.state.cycle, 2 * 282240u);
}

TEST(Cpu, SystemCallGoesToTheBiosAndContinuesAfterIt)
{
    const Case cases[] = {
        {"a0 = 1 clears the interrupt enables",
         [](Assembler &a) {
             // Bits 0 and 10 (0x401) are set so that the call has something to clear. The other
             // bits must survive, and s0 shows that execution resumes behind the syscall.
             a.li(t0, 0x10900401);
             a.mtc0(t0, 12);
             a.ori(a0, zero, 1);
             a.syscall();
             a.ori(s0, zero, 1);
             a.mfc0(s1, 12);
         },
         {{s0, 1}, {s1, 0x10900000}}},
        {"a0 = 2 sets them",
         [](Assembler &a) {
             // The program never writes the status register itself, so the upper bits expected
             // here are not its own doing.
             a.ori(a0, zero, 2);
             a.syscall();
             a.mfc0(s1, 12);
         },
         {{s1, 0x10900401}}},
    };
    for (const Case &c : cases)
        run_case(c);
}

TEST(Cpu, UnknownInstructionsAndUnmappedFetchesDoNothing)
{
    Machine machine;
    Assembler a(kOrigin);
    // These four words must be stepped over one at a time. If one of them stopped the program or
    // sent it elsewhere, s0 would not become 1.
    a.word(0x4a000000);  // coprocessor 2
    a.word(0xc8000000);  // LWC2
    a.word(0xfc000000);  // unused primary code
    a.brk();
    a.ori(s0, zero, 1);
    a.label("end");
    a.j("end");
    a.nop();
    machine.load(kOrigin, a);
    ASSERT_TRUE(machine.run_to(a.address_of("end")));
    EXPECT_EQ(machine.reg(s0), 1u);
    // 0 is the encoding of a nop, so fetching from an unmapped address yields an instruction
    // without effect.
    EXPECT_EQ(machine.console.memory.fetch(0x50000000), 0u);
}

}  // namespace
