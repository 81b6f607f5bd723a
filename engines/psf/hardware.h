// The hardware register page above the scratchpad: interrupt status and
// mask, DMA channel 4 (the sound processor's), the root counter registers
// and the sound processor's range. Everything else is plain storage.
#ifndef ENGINES_PSF_HARDWARE_H
#define ENGINES_PSF_HARDWARE_H

#include <cstdint>

namespace zb::psf {

class Console;

namespace irq {
constexpr uint32_t kVblank = 1u << 0;
constexpr uint32_t kDma = 1u << 3;
constexpr uint32_t kSpu = 1u << 9;
}  // namespace irq

constexpr uint32_t kInterruptStatus = 0x1f801070;
constexpr uint32_t kInterruptMask = 0x1f801074;

// At most this many half-words move in one DMA transfer.
constexpr uint64_t kMaxDmaHalfWords = 0x100000;

class Hardware {
public:
    explicit Hardware(Console &console) : console_(console) {}

    // Clears the register page and starts the root counters.
    void reset();

    uint32_t read8(uint32_t address);
    uint32_t read16(uint32_t address);
    uint32_t read32(uint32_t address);
    void write8(uint32_t address, uint32_t value);
    void write16(uint32_t address, uint32_t value);
    void write32(uint32_t address, uint32_t value);

    // Read after every taken branch: defined in console.h, where the
    // register page is in reach.
    uint32_t interrupt_status() const;
    uint32_t interrupt_mask() const;
    void raise(uint32_t bits);
    // A program's write to the status register: it keeps the bits that are
    // set both in the value and in the mask.
    void acknowledge(uint32_t value);
    void set_interrupt_mask(uint32_t mask);

private:
    uint32_t stored32(uint32_t address) const;
    void store32(uint32_t address, uint32_t value);
    bool write_counter(uint32_t address, uint32_t value);
    void write_dma_channel_control(uint32_t value);
    void write_dma_interrupt(uint32_t value);

    Console &console_;
};

}  // namespace zb::psf

#endif
