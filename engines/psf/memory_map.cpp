/*
 * Turns guest addresses into host memory through a table with one pointer per 64 KB page, where a
 * null entry means unmapped: reads give 0 and writes are dropped. An access first checks whether
 * it crosses a page end, then whether it belongs to the hardware registers, and only then uses the
 * table. RAM can be taken out of the table and put back without losing its contents. init() has to
 * succeed before any access or reset().
 */
#include "memory_map.h"

#include <cstring>

#include "console.h"

namespace zb::psf {

namespace {

constexpr uint32_t kExpansionPage = 0x1f00;
constexpr uint32_t kBiosPage = 0xbfc0;
constexpr uint32_t kRamSegments[] = {0x0000, 0x8000, 0xa000};
constexpr uint32_t kRamPagesPerSegment = 0x80;  // four mirrors of the 32 RAM pages
constexpr uint32_t kCacheControl = 0xfffe0130;

}  // namespace

bool MemoryMap::init(const Services &services)
{
    ram_ = static_cast<uint8_t *>(services.allocate(kRamBytes));
    expansion_ = static_cast<uint8_t *>(services.allocate(kPageBytes));
    registers_ = static_cast<uint8_t *>(services.allocate(kPageBytes));
    bios_ = static_cast<uint8_t *>(services.allocate(kBiosBytes));
    // One entry for each value of the upper 16 address bits. Only the mapped pages are filled in
    // below, so the allocator has to return zeroed memory for the rest to count as unmapped.
    pages_ = static_cast<uint8_t **>(services.allocate(0x10000 * sizeof(uint8_t *)));
    if (!ram_ || !expansion_ || !registers_ || !bios_ || !pages_) {
        services.log("Error allocating memory\n");
        shutdown(services);
        return false;
    }
    map_ram(true);
    pages_[kExpansionPage] = expansion_;
    pages_[kRegisterPage] = registers_;
    // Eight pages, 0xbfc0 to 0xbfc7.
    for (uint32_t i = 0; i < kBiosBytes / kPageBytes; ++i)
        pages_[kBiosPage + i] = bios_ + i * kPageBytes;
    return true;
}

void MemoryMap::shutdown(const Services &services)
{
    // After a failed init() some of these are null, so release has to accept null. Clearing the
    // pointers afterwards makes a second shutdown harmless and ready() false.
    services.release(pages_);
    services.release(bios_);
    services.release(registers_);
    services.release(expansion_);
    services.release(ram_);
    pages_ = nullptr;
    bios_ = registers_ = expansion_ = ram_ = nullptr;
    ram_mapped_ = false;
}

void MemoryMap::reset()
{
    memset(ram_, 0, kRamBytes);
    memset(expansion_, 0, kPageBytes);
    memset(bios_, 0, kBiosBytes);
    // The last program may have left RAM off the bus; loading a song would then skip every RAM
    // page.
    map_ram(true);
}

void MemoryMap::map_ram(bool mapped)
{
    // Page 0x8021 is i = 0x21 of the second segment; masked with 0x1f it shows RAM page 1, the
    // same bytes as 0x8001 and 0x0001. Unmapping touches the table only.
    for (uint32_t segment : kRamSegments)
        for (uint32_t i = 0; i < kRamPagesPerSegment; ++i)
            pages_[segment + i] = mapped ? ram_ + (i & 0x1f) * kPageBytes : nullptr;
    ram_mapped_ = mapped;
}

// Writes of 0x800 or 0x804 to the cache control register take RAM off the
// bus, 0x1e988 puts it back.
void MemoryMap::cache_control(uint32_t address, uint32_t value)
{
    if (address != kCacheControl)
        return;
    // The ram_mapped_ tests spare repeated writes the rebuilding of all 384 entries.
    if ((value == 0x800 || value == 0x804) && ram_mapped_)
        map_ram(false);
    else if (value == 0x1e988 && !ram_mapped_)
        map_ram(true);
}

// An access that runs past the end of its page goes byte by byte, each byte
// through the page table.
uint32_t MemoryMap::read_split(uint32_t address, int bytes)
{
    // A 32-bit read at 0x8000fffe takes two bytes from page 0x8000 and two from 0x8001, lowest
    // address in the lowest bits.
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= read8(address + i) << (8 * i);
    return value;
}

void MemoryMap::write_split(uint32_t address, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        write8(address + i, (value >> (8 * i)) & 0xff);
}

uint32_t MemoryMap::read8(uint32_t address)
{
    uint32_t page = address >> 16;
    uint32_t offset = address & 0xffff;
    // Offsets below kScratchpadEnd are the scratchpad and take the plain path through the table.
    if (page == kRegisterPage && offset >= kScratchpadEnd)
        return console_.hardware.read8(address);
    const uint8_t *host = pages_[page];
    return host ? host[offset] : 0;
}

uint32_t MemoryMap::read16(uint32_t address)
{
    uint32_t page = address >> 16;
    uint32_t offset = address & 0xffff;
    if (offset > kPageBytes - 2)
        return read_split(address, 2);
    if (page == kRegisterPage && offset >= kScratchpadEnd)
        return console_.hardware.read16(address);
    const uint8_t *host = pages_[page];
    return host ? load_le16(host + offset) : 0;
}

uint32_t MemoryMap::read32(uint32_t address)
{
    uint32_t page = address >> 16;
    uint32_t offset = address & 0xffff;
    // Offsets 0xfffd to 0xffff would read past the host block. This test comes before the register
    // test, so Hardware too only gets words that fit in its page.
    if (offset > kPageBytes - 4)
        return read_split(address, 4);
    if (page == kRegisterPage && offset >= kScratchpadEnd)
        return console_.hardware.read32(address);
    const uint8_t *host = pages_[page];
    return host ? load_le32(host + offset) : 0;
}

void MemoryMap::write8(uint32_t address, uint32_t value)
{
    uint32_t page = address >> 16;
    uint32_t offset = address & 0xffff;
    if (page == kRegisterPage && offset >= kScratchpadEnd)
        return console_.hardware.write8(address, value);
    if (uint8_t *host = pages_[page])
        host[offset] = static_cast<uint8_t>(value);
}

void MemoryMap::write16(uint32_t address, uint32_t value)
{
    uint32_t page = address >> 16;
    uint32_t offset = address & 0xffff;
    if (offset > kPageBytes - 2)
        return write_split(address, value, 2);
    if (page == kRegisterPage && offset >= kScratchpadEnd)
        return console_.hardware.write16(address, value);
    if (uint8_t *host = pages_[page])
        store_le16(host + offset, value);
}

void MemoryMap::write32(uint32_t address, uint32_t value)
{
    uint32_t page = address >> 16;
    uint32_t offset = address & 0xffff;
    if (offset > kPageBytes - 4)
        return write_split(address, value, 4);
    if (page == kRegisterPage && offset >= kScratchpadEnd)
        return console_.hardware.write32(address, value);
    // The cache control register lies in a page that is never mapped, so a 32-bit write to it ends
    // up in the else branch.
    if (uint8_t *host = pages_[page])
        store_le32(host + offset, value);
    else
        cache_control(address, value);
}

void MemoryMap::load(uint32_t address, const uint8_t *source, uint32_t bytes)
{
    while (bytes > 0) {
        uint32_t offset = address & 0xffff;
        // Neighbouring guest pages need not be neighbours in host memory, so each page is copied
        // separately: 0x1000 bytes to 0x8001f800 go as 0x800 and 0x800.
        uint32_t chunk = kPageBytes - offset;
        if (chunk > bytes)
            chunk = bytes;
        if (uint8_t *host = pages_[address >> 16])
            memcpy(host + offset, source, chunk);
        address += chunk;
        source += chunk;
        bytes -= chunk;
    }
}

}  // namespace zb::psf
