/*
 * Gives accesses to the hardware registers their side effects on top of one 64 KB block of stored
 * bytes. Reads and writes are sorted by address: counter registers go to the root counters, 16-bit
 * sound registers to the sound processor, and the interrupt and DMA registers have write rules of
 * their own. What no rule claims is stored and read back. Starting the sound DMA channel runs the
 * whole transfer inside the register write and may then raise an interrupt.
 */
#include "hardware.h"

#include <cstring>

#include "console.h"

namespace zb::psf {

namespace {

constexpr uint32_t kDmaSpuAddress = 0x1f8010c0;
constexpr uint32_t kDmaSpuBlock = 0x1f8010c4;
constexpr uint32_t kDmaSpuControl = 0x1f8010c8;
constexpr uint32_t kDmaControl = 0x1f8010f0;
constexpr uint32_t kDmaInterrupt = 0x1f8010f4;
constexpr uint32_t kCountersFirst = 0x1f801100;
constexpr uint32_t kCountersEnd = 0x1f801130;
constexpr uint32_t kSpuFirst = 0x1f801c00;
constexpr uint32_t kSpuEnd = 0x1f801e00;

constexpr uint32_t kDmaStart = 1u << 24;
constexpr uint32_t kDmaToMemory = 0x01000200;
constexpr uint32_t kDmaToSpu = 0x01000201;

bool is_counter(uint32_t address) { return address >= kCountersFirst && address < kCountersEnd; }
bool is_spu(uint32_t address) { return address >= kSpuFirst && address < kSpuEnd; }

}  // namespace

void Hardware::reset()
{
    // The scratchpad lies in this page too, so it is cleared here and not by MemoryMap::reset().
    // The counters start afterwards, on a cleared page.
    memset(console_.memory.registers(), 0, kPageBytes);
    console_.counters.init();
}

uint32_t Hardware::stored32(uint32_t address) const
{
    // The low 16 bits of the address are the offset into the page, so 0x1f801070 reads offset
    // 0x1070.
    return load_le32(console_.memory.registers() + (address & 0xffff));
}

void Hardware::store32(uint32_t address, uint32_t value)
{
    store_le32(console_.memory.registers() + (address & 0xffff), value);
}

void Hardware::raise(uint32_t bits) { store32(kInterruptStatus, interrupt_status() | bits); }
void Hardware::acknowledge(uint32_t value) { store32(kInterruptStatus, interrupt_status() & value & interrupt_mask()); }
void Hardware::set_interrupt_mask(uint32_t mask) { store32(kInterruptMask, mask); }

uint32_t Hardware::read8(uint32_t address) { return console_.memory.registers()[address & 0xffff]; }

uint32_t Hardware::read16(uint32_t address)
{
    if (is_counter(address))
        return read32(address) & 0xffff;
    if (is_spu(address))
        return console_.spu.read_register(address);
    return load_le16(console_.memory.registers() + (address & 0xffff));
}

uint32_t Hardware::read32(uint32_t address)
{
    if (is_counter(address)) {
        // Counters lie 16 bytes apart: 0x1f801110 gives 1 and 0x1f801120 gives 2. The range check
        // before this keeps 3 from coming up.
        uint32_t counter = (address >> 4) & 3;
        switch (address & 0xf) {
        case 0:
            return console_.counters.read_count(counter);
        case 4:
            return console_.counters.mode(counter);
        case 8:
            return console_.counters.target(counter);
        default:
            break;
        }
    }
    return stored32(address);
}

void Hardware::write8(uint32_t address, uint32_t value)
{
    console_.memory.registers()[address & 0xffff] = static_cast<uint8_t>(value);
}

void Hardware::write16(uint32_t address, uint32_t value)
{
    if (address == kInterruptStatus) {
        uint32_t status = interrupt_status();
        // A half-word write acknowledges the low 16 bits only; the upper half of the status stays
        // as it was.
        store32(kInterruptStatus, (status & 0xffff0000) | (status & value & interrupt_mask() & 0xffff));
        return;
    }
    if (is_spu(address)) {
        // The page keeps a copy for 8-bit and 32-bit reads, while 16-bit reads ask the sound
        // processor itself.
        store_le16(console_.memory.registers() + (address & 0xffff), value);
        console_.spu.write_register(address, value & 0xffff);
        return;
    }
    if (is_counter(address) && write_counter(address, value))
        return;
    store_le16(console_.memory.registers() + (address & 0xffff), value);
}

void Hardware::write32(uint32_t address, uint32_t value)
{
    if (address == kInterruptStatus)
        return acknowledge(value);
    if (address == kDmaSpuControl)
        return write_dma_channel_control(value);
    if (address == kDmaInterrupt)
        return write_dma_interrupt(value);
    if (is_counter(address) && write_counter(address, value))
        return;
    store32(address, value);
}

// Count, mode and target of counters 0-2; false for the other words.
bool Hardware::write_counter(uint32_t address, uint32_t value)
{
    uint32_t counter = (address >> 4) & 3;
    switch (address & 0xf) {
    case 0:
        console_.counters.write_count(counter, value & 0xffff);
        return true;
    case 4:
        console_.counters.write_mode(counter, value);
        return true;
    case 8:
        console_.counters.write_target(counter, value & 0xffff);
        return true;
    default:
        return false;
    }
}

// Bits 0-23 take the value; a 1 written to a flag bit (24-31) clears it.
void Hardware::write_dma_interrupt(uint32_t value)
{
    uint32_t old = stored32(kDmaInterrupt);
    // With 0x10100000 stored, writing 0x10100000 leaves 0x00100000: the flag in bit 28 clears and
    // the enable in bit 20 stays.
    store32(kDmaInterrupt, (value & 0x00ffffff) | (old & ~value & 0xff000000));
}

void Hardware::write_dma_channel_control(uint32_t value)
{
    store32(kDmaSpuControl, value);
    // A transfer needs the start bit here and channel 4's enable, bit 19 of the DMA control
    // register. Otherwise the value is just stored.
    if (!(value & kDmaStart) || !(stored32(kDmaControl) & (1u << 19)))
        return;
    uint32_t block = stored32(kDmaSpuBlock);
    // Block size in words times block count, two half-words to a word: 0x00100010 gives 16 * 16 *
    // 2 = 512. The product can pass 32 bits, so it is capped before it is narrowed.
    uint64_t half_words = uint64_t{block & 0xffff} * (block >> 16) * 2;
    if (half_words > kMaxDmaHalfWords)
        half_words = kMaxDmaHalfWords;
    uint32_t address = stored32(kDmaSpuAddress);
    if (value == kDmaToMemory)
        console_.spu.dma_read(address, static_cast<uint32_t>(half_words));
    else if (value == kDmaToSpu)
        console_.spu.dma_write(address, static_cast<uint32_t>(half_words));
    // The transfer is already done, so a program polling the start bit sees it clear at once.
    store32(kDmaSpuControl, value & ~kDmaStart);
    uint32_t dma_interrupt = stored32(kDmaInterrupt);
    // Bit 20 enables channel 4's interrupt and bit 28 is its flag; without the enable the transfer
    // ends silently.
    if (dma_interrupt & (1u << 20)) {
        store32(kDmaInterrupt, dma_interrupt | (1u << 28));
        raise(irq::kDma);
    }
}

}  // namespace zb::psf
