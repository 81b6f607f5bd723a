// The console's address space: 64 KB pages over RAM (with its mirrors), the
// expansion page, the scratchpad and hardware register page and the BIOS
// area. Guest data is little-endian in the host blocks.
#ifndef ENGINES_PSF_MEMORY_MAP_H
#define ENGINES_PSF_MEMORY_MAP_H

#include <cstdint>

#include "services.h"

namespace zb::psf {

class Console;

constexpr uint32_t kRamBytes = 0x200000;
constexpr uint32_t kBiosBytes = 0x80000;
constexpr uint32_t kPageBytes = 0x10000;
constexpr uint32_t kRegisterPage = 0x1f80;
constexpr uint32_t kScratchpadEnd = 0x1000;

inline uint32_t load_le16(const uint8_t *p) { return p[0] | uint32_t{p[1]} << 8; }
inline uint32_t load_le32(const uint8_t *p)
{
    return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline void store_le16(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void store_le32(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

class MemoryMap {
public:
    explicit MemoryMap(Console &console) : console_(console) {}

    // Allocates the blocks and builds the page table; false (everything
    // released, a debug line written) when memory runs out.
    bool init(const Services &services);
    void shutdown(const Services &services);
    bool ready() const { return pages_ != nullptr; }
    // Clears RAM, the expansion page and the BIOS area, and maps RAM.
    void reset();

    uint32_t read8(uint32_t address);
    uint32_t read16(uint32_t address);
    uint32_t read32(uint32_t address);
    void write8(uint32_t address, uint32_t value);
    void write16(uint32_t address, uint32_t value);
    void write32(uint32_t address, uint32_t value);

    // An instruction word: unmapped pages fetch 0, a no-operation.
    uint32_t fetch(uint32_t address)
    {
        const uint8_t *page = pages_[address >> 16];
        uint32_t offset = address & 0xffff;
        if (page && offset <= kPageBytes - 4 && (address >> 16) != kRegisterPage)
            return load_le32(page + offset);
        return read32(address);
    }

    // Copies host bytes to guest memory, skipping unmapped pages.
    void load(uint32_t address, const uint8_t *source, uint32_t bytes);

    uint8_t *registers() { return registers_; }
    uint8_t *ram() { return ram_; }
    bool ram_mapped() const { return ram_mapped_; }

private:
    uint32_t read_split(uint32_t address, int bytes);
    void write_split(uint32_t address, uint32_t value, int bytes);
    void cache_control(uint32_t address, uint32_t value);
    void map_ram(bool mapped);

    Console &console_;
    uint8_t *ram_ = nullptr;
    uint8_t *expansion_ = nullptr;
    uint8_t *registers_ = nullptr;
    uint8_t *bios_ = nullptr;
    uint8_t **pages_ = nullptr;
    bool ram_mapped_ = false;
};

}  // namespace zb::psf

#endif
