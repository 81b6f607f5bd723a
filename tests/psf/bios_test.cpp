// The high-level BIOS: calls through the A0, B0 and C0 tables, events and
// interrupts, threads, the heap, and the limits on guest handlers.
#include <gtest/gtest.h>

#include <string>

#include "psf_test_support.h"

namespace {

using namespace zb::fixtures::mips;
using zb::test::psf::Machine;

// Guest addresses kept clear of each other: a program at kOrigin has 0x1000 bytes, or 1024
// instructions, before it would run into kHandler. The second string of a test goes to kData +
// 0x100, which leaves the first one 255 characters and its zero.
constexpr uint32_t kOrigin = 0x80010000;
constexpr uint32_t kHandler = 0x80011000;
constexpr uint32_t kData = 0x80020000;

// Emits a call through a BIOS table. The function number is loaded in the delay slot of the jump,
// so t1 is set before the BIOS is entered. It overwrites t1, t2 and ra; the arguments must be in
// their registers already.
void call(Assembler &a, uint32_t table, uint32_t function)
{
    a.ori(t2, zero, table);
    a.jalr(ra, t2);
    a.ori(t1, zero, function);
}

// Parks the program in a jump to itself, which gives run_to a fixed address to stop at and keeps
// the guest from running on into whatever follows.
void end(Assembler &a)
{
    a.label("end");
    a.j("end");
    a.nop();
}

// The loop goes one step past the last character to write the ending zero: "foo" takes four bytes.
void put_string(Machine &machine, uint32_t address, const std::string &text)
{
    for (size_t i = 0; i <= text.size(); ++i)
        machine.console.memory.write8(address + static_cast<uint32_t>(i), i < text.size() ? text[i] : 0);
}

// The length read so far is also the offset of the next byte. The string must end in a zero, since
// nothing else stops the loop.
std::string get_string(Machine &machine, uint32_t address)
{
    std::string text;
    while (uint32_t c = machine.console.memory.read8(address + static_cast<uint32_t>(text.size())))
        text += static_cast<char>(c);
    return text;
}

// Runs `body` with a0..a2 set and returns v0.
uint32_t run_call(Machine &machine, uint32_t table, uint32_t function, uint32_t r4, uint32_t r5, uint32_t r6)
{
    Assembler a(kOrigin);
    a.li(a0, r4);
    a.li(a1, r5);
    a.li(a2, r6);
    // A pattern in v0 tells a call that leaves the register alone from one that answers zero.
    a.li(v0, 0x5a5a5a5a);
    call(a, table, function);
    end(a);
    // Each call loads its program over the last one on the same machine, so a heap, threads or a
    // random seed set up by earlier calls carry over.
    machine.load(kOrigin, a);
    EXPECT_TRUE(machine.run_to(a.address_of("end")));
    return machine.reg(v0);
}

TEST(Bios, StringAppendThroughA0ReturnsToTheCaller)
{
    Machine machine;
    put_string(machine, kData, "foo");
    put_string(machine, kData + 0x100, "bar");
    // The result is the destination address, and "bar" starts on the zero that ended "foo".
    EXPECT_EQ(run_call(machine, 0xa0, 0x15, kData, kData + 0x100, 0), kData);
    EXPECT_EQ(get_string(machine, kData), "foobar");
}

TEST(Bios, UninstalledSlotReturnsWithResultUnchanged)
{
    Machine machine;
    EXPECT_EQ(run_call(machine, 0xb0, 0x3d, 1, 2, 3), 0x5a5a5a5au);
}

TEST(Bios, StringAndMemoryFunctionsWorkOnGuestMemory)
{
    struct Row {
        uint32_t function;
        std::string first, second;
        uint32_t a2;
        uint32_t expected;  // with kData and kData + 0x100 as the two strings
    };
    // The compares give the difference of the first unequal bytes: 'c' less 'd' is -1, and 0x90
    // less 0x10 is 0x80. In "hello" the first 'l' is at 2 and the last at 3. In "aabbc" four bytes
    // belong to the set "ab", and four also come before the 'c'.
    const Row rows[] = {
        {0x17, "abc", "abd", 0, static_cast<uint32_t>(-1)},
        // Unsigned bytes: 0x90 is above 0x10.
        {0x17, "a\x90", "a\x10", 0, 0x80},
        {0x29, "a\x90", "a\x10", 2, 0x80},
        {0x18, "abc", "abd", 2, 0},
        {0x18, "abc", "abd", 3, static_cast<uint32_t>(-1)},
        {0x1b, "hello", "", 0, 5},
        {0x1c, "hello", "", 'l', kData + 2},
        {0x1d, "hello", "", 'l', kData + 3},
        {0x1c, "hello", "", 'z', 0},
        {0x21, "aabbc", "ab", 0, 4},
        {0x22, "aabbc", "c", 0, 4},
        {0x20, "hello", "lo", 0, kData + 2},
        {0x24, "haystack", "st", 0, kData + 3},
        {0x10, "  -42x", "", 0, static_cast<uint32_t>(-42)},
    };
    for (const Row &row : rows) {
        Machine machine;
        put_string(machine, kData, row.first);
        put_string(machine, kData + 0x100, row.second);
        // The two character searches expect the character in a1, where the other functions get the
        // second string, so it is taken from the row's a2 column.
        uint32_t a1 = (row.function == 0x1c || row.function == 0x1d) ? row.a2 : kData + 0x100;
        EXPECT_EQ(run_call(machine, 0xa0, row.function, kData, a1, row.a2), row.expected)
            << "A0 " << std::hex << row.function << " on \"" << row.first << "\"";
    }
}

// Fault: the string functions walked host memory without an end; a string
// without a NUL now ends after the size of RAM.
TEST(Bios, StringWalksStopAfterTwoMegabytes)
{
    Machine machine;
    // Fills all of RAM with a nonzero byte, so no zero is left to stop the walk. No guest program
    // can stay in RAM either, which is why the registers are set by hand below.
    for (uint32_t i = 0; i < 0x200000; i += 4)
        machine.console.memory.write32(0x80000000 + i, 0x78787878);
    auto &s = machine.console.cpu.state;
    s.r[a0] = 0x80000000;
    s.r[t1] = 0x1b;
    machine.console.bios.trap(1);  // the A0 call, without its trap word in RAM
    EXPECT_EQ(machine.reg(v0), 0x200000u);
}

TEST(Bios, HeapAllocatesFirstFitAndSplits)
{
    Machine machine;
    run_call(machine, 0xa0, 0x39, 0x100000, 4096, 0);
    // Each chunk has 16 bytes of header before its data. The first header is at 0x80100000 and its
    // data at 0x80100010; 16 bytes later comes the next header, at 0x80100020, and its data at
    // 0x80100030.
    EXPECT_EQ(run_call(machine, 0xa0, 0x33, 16, 0, 0), 0x80100010u);
    EXPECT_EQ(run_call(machine, 0xa0, 0x33, 16, 0, 0), 0x80100030u);
    EXPECT_EQ(run_call(machine, 0xa0, 0x33, 0x10000, 0, 0), 0u) << "no chunk fits";
}

// Fault: the heap walk followed the guest's chain without an end.
TEST(Bios, HeapWithoutStartOrWithACycleAnswersZero)
{
    Machine machine;
    EXPECT_EQ(run_call(machine, 0xa0, 0x33, 16, 0, 0), 0u) << "no heap";
    run_call(machine, 0xa0, 0x39, 0x100000, 64, 0);
    auto &m = machine.console.memory;
    m.write32(0x80100000, 1);           // in use
    m.write32(0x80100008, 0x80100000);  // next: itself
    // The chain now offers neither a free chunk nor an end, so the search has to give up by
    // itself.
    EXPECT_EQ(run_call(machine, 0xa0, 0x33, 16, 0, 0), 0u);
}

TEST(Bios, VerticalBlankEventHandlerRunsBeforeTheProgramGoesOn)
{
    Machine machine;
    Assembler a(kOrigin);
    a.li(a0, 0xf2000003);
    a.ori(a1, zero, 2);
    a.ori(a2, zero, 0x1000);
    a.li(a3, kHandler);
    call(a, 0xb0, 0x08);
    // The handle returned by the open call is the argument of the enable call.
    a.addu(a0, v0, zero);
    call(a, 0xb0, 0x0c);
    // 0x401 sets the interrupt enable bit and the mask bit of the hardware interrupt line in the
    // status register, coprocessor register 12.
    a.ori(t0, zero, 0x401);
    a.mtc0(t0, 12);
    a.j("go");  // the interrupt is taken at this branch
    a.nop();
    a.label("go");
    a.ori(s0, zero, 1);
    end(a);
    machine.load(kOrigin, a);
    Assembler handler(kHandler);
    // The handler uses only k0 and k1, which MIPS code leaves to interrupt handling, so the
    // interrupted program's registers stay as they were.
    handler.li(k0, kData);
    handler.ori(k1, zero, 0x77);
    handler.sw(k1, 0, k0);
    handler.jr(ra);
    handler.nop();
    machine.load(kHandler, handler.words(), false);

    auto &console = machine.console;
    // The interrupt is pending before the first instruction runs, but waits until the program
    // enables it, when the event already has its handler.
    console.hardware.raise(1);
    console.hardware.set_interrupt_mask(1);
    ASSERT_TRUE(machine.run_to(a.address_of("end")));
    EXPECT_EQ(console.memory.read32(kData), 0x77u);
    EXPECT_EQ(machine.reg(s0), 1u) << "the program went on at EPC";
    EXPECT_EQ(console.hardware.interrupt_status() & 0xffff, 0u) << "the status was cleared";
}

// Fault: thread and queue indexes from the guest wrote past the tables.
TEST(Bios, OutOfRangeThreadsAndQueueSlotsDoNothing)
{
    Machine machine;
    // Thread 8 is one past the last number that the open calls below hand out.
    EXPECT_EQ(run_call(machine, 0xb0, 0x10, 8, 0, 0), 0u);
    EXPECT_EQ(run_call(machine, 0xb0, 0x0f, 200, 0, 0), 0u);
    EXPECT_EQ(run_call(machine, 0xc0, 0x02, 8, kHandler, 0), 0u);
    for (uint32_t i = 1; i < 8; ++i)
        EXPECT_EQ(run_call(machine, 0xb0, 0x0e, kHandler, 0x801f0000, 0), i);
    EXPECT_EQ(run_call(machine, 0xb0, 0x0e, kHandler, 0x801f0000, 0), 0xffffffffu) << "all records in use";
}

TEST(Bios, ChangeThreadSwitchesRegistersAndResumes)
{
    Machine machine;
    EXPECT_EQ(run_call(machine, 0xb0, 0x0e, kHandler, 0x801f0000, 0x1234), 1u);
    Assembler thread(kHandler);
    // Proves by the thread's own code that it began with the stack given when it was opened.
    thread.addu(s1, sp, zero);
    thread.label("spin");
    thread.j("spin");
    thread.nop();
    machine.load(kHandler, thread.words(), false);
    Assembler a(kOrigin);
    a.ori(a0, zero, 1);
    call(a, 0xb0, 0x10);
    end(a);
    machine.load(kOrigin, a);
    // The program's own end is not reached here: the switch leaves it for the thread, which spins.
    ASSERT_TRUE(machine.run_to(thread.address_of("spin")));
    EXPECT_EQ(machine.reg(s1), 0x801f0000u);
    EXPECT_EQ(machine.reg(gp), 0x1234u);
}

// Fault: the interrupt hook was a host pointer; it is a guest buffer read
// through the memory map.
TEST(Bios, InterruptHookResumesFromItsGuestBuffer)
{
    Machine machine;
    Assembler a(kOrigin);
    a.li(a0, kData);
    call(a, 0xa0, 0x13);  // save the jump buffer: ra is the next instruction
    // Reached twice, as after setjmp: with v0 zero once the buffer is saved, then with v0 nonzero
    // when the interrupt resumes from it.
    a.bne(v0, zero, "resumed");
    a.nop();
    a.li(a0, kData);
    call(a, 0xb0, 0x19);  // hook it
    a.label("armed");
    a.j("armed");
    a.nop();
    a.label("resumed");
    a.ori(s0, zero, 1);
    end(a);
    machine.load(kOrigin, a);
    ASSERT_TRUE(machine.run_to(a.address_of("armed")));
    // Raised only once the program is parked at "armed", so the hook is in place before an
    // interrupt can come.
    machine.console.hardware.raise(1);
    machine.console.hardware.set_interrupt_mask(1);
    machine.console.cpu.state.cop0[12] |= 0x401;
    ASSERT_TRUE(machine.run_to(a.address_of("end")));
    EXPECT_EQ(machine.reg(s0), 1u);
}

// Fault: a handler that never returned, or that nested without end, hung
// the engine. Both end the song with a debug line.
TEST(Bios, HandlersThatDoNotReturnEndTheSong)
{
    {
        Machine machine;
        // Empties the log, so that the search below sees only what this handler causes.
        zb::test::psf::take_log();
        Assembler handler(kHandler);
        handler.label("forever");
        handler.j("forever");
        handler.nop();
        machine.load(kHandler, handler.words(), false);
        // Called straight from the host with no program loaded; it comes back only because the
        // BIOS gives up on the handler.
        machine.console.bios.run_subroutine(kHandler);
        EXPECT_TRUE(machine.console.halted());
        EXPECT_NE(zb::test::psf::take_log().find("did not return"), std::string::npos);
    }
    {
        // The handler delivers its own event again: it nests until the limit.
        Machine machine;
        Assembler a(kOrigin);
        a.li(a0, 0xf0000010);
        a.ori(a1, zero, 2);
        a.ori(a2, zero, 0x1000);
        a.li(a3, kHandler);
        call(a, 0xb0, 0x08);
        a.addu(a0, v0, zero);
        call(a, 0xb0, 0x0c);
        a.li(a0, 0xf0000010);
        a.ori(a1, zero, 2);
        call(a, 0xb0, 0x07);
        end(a);
        machine.load(kOrigin, a);
        Assembler handler(kHandler);
        handler.li(a0, 0xf0000010);
        handler.ori(a1, zero, 2);
        handler.ori(t2, zero, 0xb0);
        handler.jalr(ra, t2);
        handler.ori(t1, zero, 0x07);
        handler.jr(ra);
        handler.nop();
        machine.load(kHandler, handler.words(), false);
        zb::test::psf::take_log();
        // The result is not checked, because the song ends inside the delivery; the halt and the
        // log line are what count.
        machine.run_to(a.address_of("end"));
        EXPECT_TRUE(machine.console.halted());
        EXPECT_NE(zb::test::psf::take_log().find("nest too deep"), std::string::npos);
    }
}

TEST(Bios, RandomNumbersStartFromTheSameSeedAtEverySongStart)
{
    std::vector<uint32_t> first;
    for (int round = 0; round < 2; ++round) {
        Machine machine;
        std::vector<uint32_t> values;
        for (int i = 0; i < 4; ++i) {
            // The machine is kept within a round, so the four calls draw successive numbers; the
            // next round's new machine must repeat them.
            uint32_t value = run_call(machine, 0xa0, 0x2f, 0, 0, 0);
            EXPECT_GE(value, 1u);
            EXPECT_LE(value, 32767u);
            values.push_back(value);
        }
        // Without this a generator stuck on one number would pass the comparison between rounds.
        EXPECT_NE(values[0], values[1]);
        if (round == 0)
            first = values;
        else
            EXPECT_EQ(values, first);
    }
}

}  // namespace
