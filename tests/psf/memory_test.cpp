// The memory map, the hardware registers, DMA channel 4 and the root
// counters.
#include <gtest/gtest.h>

#include "psf_test_support.h"

namespace {

using namespace zb::fixtures::mips;
using zb::test::psf::Machine;

constexpr uint32_t kInterruptStatus = 0x1f801070;
constexpr uint32_t kInterruptMask = 0x1f801074;

TEST(MemoryMap, RamIsMirroredInEverySegment)
{
    Machine machine;
    auto &m = machine.console.memory;
    m.write32(0x00001000, 0xdeadbeef);
    for (uint32_t address : {0x80201000u, 0xa0601000u, 0x00601000u, 0x80001000u})
        EXPECT_EQ(m.read32(address), 0xdeadbeefu) << std::hex << address;
    EXPECT_EQ(m.read32(0x00801000), 0u) << "past the mirrors nothing is mapped";
}

TEST(MemoryMap, CacheControlTakesRamOffTheBusAndBack)
{
    Machine machine;
    auto &m = machine.console.memory;
    m.write32(0x80000100, 0x12345678);
    m.write32(0xfffe0130, 0x804);
    EXPECT_EQ(m.read32(0x80000100), 0u);
    m.write32(0x80000100, 0xffffffff);
    m.write32(0xfffe0130, 0x1e988);
    EXPECT_EQ(m.read32(0x80000100), 0x12345678u) << "the write while unmapped was lost";
    m.write32(0xfffe0134, 0x804);
    EXPECT_EQ(m.read32(0x80000100), 0x12345678u) << "only the cache control word acts";
}

// Fault: an access that ran past the end of a 64 KB page read and wrote the
// host block behind it.
TEST(MemoryMap, AccessAcrossAPageGoesByteByByte)
{
    Machine machine;
    auto &m = machine.console.memory;
    m.write32(0x801ffffe, 0xaabbccdd);  // the last two bytes of RAM, then its mirror's first two
    EXPECT_EQ(m.read16(0x801ffffe), 0xccddu);
    EXPECT_EQ(m.read16(0x80000000), 0xaabbu);
    EXPECT_EQ(m.read32(0x801ffffe), 0xaabbccddu);
    m.write32(0xbfc7fffe, 0x11223344);  // the BIOS area ends on an unmapped page
    EXPECT_EQ(m.read32(0xbfc7fffe), 0x00003344u);
    EXPECT_EQ(m.read16(0x1f00ffff), 0u);
}

TEST(Hardware, InterruptStatusWriteKeepsBitsSetInValueAndMask)
{
    Machine machine;
    auto &m = machine.console.memory;
    machine.console.hardware.raise(0x0271);
    m.write32(kInterruptMask, 0x0031);
    m.write16(kInterruptStatus, 0xfffe);
    EXPECT_EQ(m.read32(kInterruptStatus), 0x0030u);
}

TEST(Hardware, DmaChannel4CopiesIntoSoundRam)
{
    Machine machine;
    auto &m = machine.console.memory;
    for (uint32_t i = 0; i < 256; ++i)
        m.write8(0x80030000 + i, i);
    m.write16(0x1f801da6, 0x1000 / 8);  // transfer address
    m.write32(0x1f8010c0, 0x80030000);
    m.write32(0x1f8010c4, 0x00040010);  // 16 x 4 x 2 = 128 half-words
    m.write32(0x1f8010f0, 0x00080000);
    m.write32(0x1f8010f4, 0x00100000);
    m.write32(0x1f8010c8, 0x01000201);
    const uint8_t *ram = machine.console.spu.sound_ram();
    for (uint32_t i = 0; i < 256; ++i)
        ASSERT_EQ(ram[0x1000 + i], i) << i;
    EXPECT_EQ(ram[0x1100], 0);
    EXPECT_EQ(m.read32(0x1f8010c8), 0x00000201u);
    EXPECT_EQ(m.read32(kInterruptStatus) & 8, 8u);
    EXPECT_EQ(m.read32(0x1f8010f4) >> 28 & 1, 1u);
    // Back the other way.
    m.write32(0x1f8010c0, 0x80040000);
    m.write16(0x1f801da6, 0x1000 / 8);
    m.write32(0x1f8010c8, 0x01000200);
    EXPECT_EQ(m.read32(0x80040000 + 252), 0xfffefdfcu);
}

// Fault: the DMA length product overflowed 32 bits, and sound RAM
// positions did not wrap at its end.
TEST(Hardware, DmaLengthIsCappedAndSoundRamWraps)
{
    Machine machine;
    auto &m = machine.console.memory;
    m.write16(0x1f801da6, 0xfff0);  // 0x7ff80, near the end of sound RAM
    uint32_t start = machine.console.spu.transfer_address();
    m.write32(0x1f8010c0, 0x80000000);
    m.write32(0x1f8010c4, 0xffffffff);
    m.write32(0x1f8010f0, 0x00080000);
    m.write32(0x1f8010c8, 0x01000201);
    // 0x100000 half-words move: four times round sound RAM.
    EXPECT_EQ(machine.console.spu.transfer_address(), start);
}

TEST(RootCounters, CounterTwoAtTheEighthClock)
{
    Machine machine;
    auto &console = machine.console;
    auto &m = console.memory;
    m.write32(0x1f801128, 100);     // target
    m.write32(0x1f801124, 0x0258);  // target, repeat, IRQ, clock / 8
    console.cpu.state.cycle += 80;
    EXPECT_EQ(m.read16(0x1f801120), 20u) << "two ticks per 8 cycles";
    console.cpu.state.cycle += 320;  // 8 x 100 / 2 cycles from the write
    console.cpu.branch_test();
    EXPECT_EQ(console.hardware.interrupt_status() & 0x40, 0x40u);

    Machine stopped;
    stopped.console.memory.write32(0x1f801128, 100);
    stopped.console.memory.write32(0x1f801124, 0x0259);  // bit 0: counter 2 stopped
    stopped.console.cpu.state.cycle += 400;
    stopped.console.cpu.branch_test();
    EXPECT_EQ(stopped.console.hardware.interrupt_status() & 0x40, 0u);
}

// A vertical-blank handler counts in RAM while the main program waits; 300 s
// of guest time pass the 32-bit cycle counter's wrap (about 254 s).
TEST(RootCounters, VerticalBlanksKeepPaceAcrossTheCycleWrap)
{
    Machine machine;
    Assembler a(0x80010000);
    a.li(a0, 0xf2000003);
    a.ori(a1, zero, 2);
    a.ori(a2, zero, 0x1000);
    a.li(a3, 0x80010400);
    a.ori(t2, zero, 0xb0);
    a.jalr(ra, t2);
    a.ori(t1, zero, 0x08);
    a.addu(a0, v0, zero);
    a.ori(t2, zero, 0xb0);
    a.jalr(ra, t2);
    a.ori(t1, zero, 0x0c);
    a.lui(t0, 0x1f80);
    a.ori(t1, zero, 1);
    a.sw(t1, 0x1074, t0);
    a.ori(t1, zero, 0x401);
    a.mtc0(t1, 12);
    a.label("wait");
    a.j("wait");
    a.nop();
    machine.load(0x80010000, a);
    Assembler handler(0x80010400);
    handler.li(k0, 0x80020000);
    handler.lw(k1, 0, k0);
    handler.addiu(k1, k1, 1);
    handler.sw(k1, 0, k0);
    handler.jr(ra);
    handler.nop();
    machine.load(0x80010400, handler.words(), false);

    auto &cpu = machine.console.cpu;
    uint64_t elapsed = 0;
    while (elapsed < uint64_t{300} * 16934400) {
        uint32_t before = cpu.state.cycle;
        cpu.execute_block(1000000);
        elapsed += cpu.state.cycle - before;
    }
    uint32_t blanks = machine.console.memory.read32(0x80020000);
    EXPECT_NEAR(blanks, 18000.0, 1.0);
}

}  // namespace
