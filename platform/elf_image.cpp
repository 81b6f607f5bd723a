#include "platform/elf_image.h"

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "bytes/byte_reader.h"

namespace zb::platform {
namespace {

#if defined(__x86_64__)
constexpr uint32_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t kMachine = EM_AARCH64;
#else
#error "the ELF machine code of this processor is missing"
#endif

constexpr size_t kHeaderSize = 64;
constexpr size_t kProgramHeaderSize = 56;
constexpr size_t kSectionHeaderSize = 64;

uint64_t le64(bytes::ByteReader &reader)
{
    uint64_t low = reader.le32();
    return uint64_t{reader.le32()} << 32 | low;
}

bool read_at(int fd, std::vector<uint8_t> &buffer, uint64_t offset)
{
    size_t done = 0;
    while (done < buffer.size()) {
        ssize_t got = pread(fd, buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

// Whether `length` bytes from `offset` lie inside a file of `size` bytes.
bool inside(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

}  // namespace

const char *elf_image_fault(int fd, uint64_t *extent)
{
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return "not a regular file";
    auto size = static_cast<uint64_t>(info.st_size);
    std::vector<uint8_t> header(kHeaderSize);
    if (size < kHeaderSize || !read_at(fd, header, 0))
        return "too short for an ELF header";

    bytes::ByteReader ehdr(header.data(), header.size());
    const uint8_t *ident = ehdr.bytes(EI_NIDENT);
    if (ident[EI_MAG0] != ELFMAG0 || ident[EI_MAG1] != ELFMAG1 || ident[EI_MAG2] != ELFMAG2 ||
        ident[EI_MAG3] != ELFMAG3)
        return "not an ELF file";
    ehdr.skip(2);  // e_type: the loader judges it
    uint32_t machine = ehdr.le16();
    uint32_t version = ehdr.le32();
    if (ident[EI_CLASS] != ELFCLASS64 || ident[EI_DATA] != ELFDATA2LSB || ident[EI_VERSION] != EV_CURRENT ||
        version != EV_CURRENT || machine != kMachine)
        return "an ELF file for another machine";
    ehdr.skip(8);  // e_entry
    uint64_t table_offset = le64(ehdr);
    uint64_t section_table_offset = le64(ehdr);
    ehdr.skip(4 + 2);  // e_flags, e_ehsize
    uint32_t entry_size = ehdr.le16();
    uint32_t count = ehdr.le16();
    uint32_t section_entry_size = ehdr.le16();
    uint32_t section_count = ehdr.le16();
    if (entry_size != kProgramHeaderSize || count == 0 || count == PN_XNUM)
        return "no usable program header table";
    uint64_t table_bytes = uint64_t{count} * kProgramHeaderSize;
    if (!inside(table_offset, table_bytes, size))
        return "cut short: its program header table runs past the end";
    uint64_t end = std::max<uint64_t>(kHeaderSize, table_offset + table_bytes);
    // The section header table is no loader's business, but with it the
    // image stays whole for the tools that read it (the sanitizers' stack
    // traces among them). Where it cannot be sized (a count of 0 means one
    // kept elsewhere) or lies outside the file, the image is what the loader
    // reads.
    uint64_t section_table_bytes = uint64_t{section_count} * section_entry_size;
    if (section_table_offset != 0 && section_count != 0 && section_entry_size == kSectionHeaderSize &&
        inside(section_table_offset, section_table_bytes, size))
        end = std::max(end, section_table_offset + section_table_bytes);

    std::vector<uint8_t> table(count * kProgramHeaderSize);
    if (!read_at(fd, table, table_offset))
        return "cannot read its program header table";
    bytes::ByteReader phdrs(table.data(), table.size());
    for (uint32_t i = 0; i < count; ++i) {
        phdrs.skip(4 + 4);  // p_type, p_flags
        uint64_t offset = le64(phdrs);
        phdrs.skip(8 + 8);  // p_vaddr, p_paddr
        uint64_t file_size = le64(phdrs);
        phdrs.skip(8 + 8);  // p_memsz, p_align
        if (!inside(offset, file_size, size))
            return "cut short: a segment runs past the end";
        end = std::max(end, offset + file_size);
    }
    if (extent)
        *extent = end;
    return nullptr;
}

}  // namespace zb::platform
