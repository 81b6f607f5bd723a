// The whole-image check made before a library or module file is loaded: a
// built module passes; cut short, with its tables pointing past its end or
// made for another machine, it fails.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <vector>

#include "fixtures/fixture.h"
#include "platform/elf_image.h"

namespace {

using zb::fixtures::Bytes;

Bytes probe_module() { return zb::fixtures::read_file(ZB_PROBE_MODULE); }

// The check's answer for `bytes` in a file of their own, followed by a hole
// of `hole` bytes (a sparse file: it costs no memory), and the image's
// extent when it is one.
const char *fault_of(const Bytes &bytes, uint64_t *extent = nullptr, off_t hole = 0)
{
    int fd = memfd_create("image", MFD_CLOEXEC);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    EXPECT_EQ(ftruncate(fd, static_cast<off_t>(bytes.size()) + hole), 0);
    const char *fault = zb::platform::elf_image_fault(fd, extent);
    close(fd);
    return fault;
}

Bytes cut(const Bytes &bytes, size_t size) { return {bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(size)}; }

Bytes with_le64(Bytes bytes, size_t at, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        bytes.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
    return bytes;
}

Bytes with_byte(Bytes bytes, size_t at, uint8_t value)
{
    bytes.at(at) = value;
    return bytes;
}

TEST(ElfImage, OnlyAWholeImageForThisMachinePasses)
{
    const Bytes whole = probe_module();
    ASSERT_GT(whole.size(), 8192u) << ZB_PROBE_MODULE;
    EXPECT_EQ(fault_of(whole), nullptr);

    constexpr size_t kPhoff = 32, kPhnum = 56, kFirstPhdr = 64, kFirstFilesz = kFirstPhdr + 32;
    const size_t table_end = kFirstPhdr + size_t{whole[kPhnum]} * 56;
    const struct {
        const char *what;
        Bytes bytes;
        const char *fault;
    } cases[] = {
        {"empty", {}, "too short for an ELF header"},
        {"cut inside the header", cut(whole, 63), "too short for an ELF header"},
        {"the header alone", cut(whole, 64), "cut short: its program header table runs past the end"},
        {"cut inside the program headers", cut(whole, table_end - 1),
         "cut short: its program header table runs past the end"},
        {"the headers alone", cut(whole, table_end), "cut short: a segment runs past the end"},
        {"cut at 3000 bytes", cut(whole, 3000), "cut short: a segment runs past the end"},
        {"cut in half", cut(whole, whole.size() / 2), "cut short: a segment runs past the end"},
        {"table offset past the end", with_le64(whole, kPhoff, whole.size()),
         "cut short: its program header table runs past the end"},
        {"table offset that wraps", with_le64(whole, kPhoff, ~uint64_t{0} - 8),
         "cut short: its program header table runs past the end"},
        {"a segment longer than the file", with_le64(whole, kFirstFilesz, whole.size() + 1),
         "cut short: a segment runs past the end"},
        {"a segment whose end wraps", with_le64(whole, kFirstFilesz, ~uint64_t{0}),
         "cut short: a segment runs past the end"},
        {"no program headers", with_byte(whole, kPhnum, 0), "no usable program header table"},
        {"not ELF", with_byte(whole, 1, 'X'), "not an ELF file"},
        {"32-bit", with_byte(whole, 4, 1), "an ELF file for another machine"},
        {"big-endian", with_byte(whole, 5, 2), "an ELF file for another machine"},
        {"another processor", with_byte(whole, 18, 3), "an ELF file for another machine"},
    };
    for (const auto &c : cases) {
        const char *fault = fault_of(c.bytes);
        EXPECT_STREQ(fault, c.fault) << c.what;
    }
}

Bytes followed_by(Bytes bytes, size_t count, uint8_t value)
{
    bytes.resize(bytes.size() + count, value);
    return bytes;
}

// The image ends with the last of its parts: what follows it is no part of
// it, a section header table that cannot be had is left out, and the
// image's bytes alone pass the check.
TEST(ElfImage, ExtentEndsWithTheImage)
{
    const Bytes whole = probe_module();
    constexpr size_t kShoff = 40, kShentsize = 58, kShnum = 60;
    const struct {
        const char *what;
        Bytes bytes;
        off_t hole;
        bool sections;  // the extent is the whole module, section header table and all
    } cases[] = {
        {"a built module", whole, 0, true},
        {"followed by a hole of 2 GiB", whole, off_t{2} << 30, true},
        {"followed by junk", followed_by(whole, 100000, 0x55), 0, true},
        {"its section header table past the end", with_le64(whole, kShoff, whole.size()), 0, false},
        {"sections of another size", with_byte(whole, kShentsize, 40), 0, false},
        {"a section count kept elsewhere", with_byte(with_byte(whole, kShnum, 0), kShnum + 1, 0), 0, false},
    };
    for (const auto &c : cases) {
        uint64_t extent = 0;
        ASSERT_EQ(fault_of(c.bytes, &extent, c.hole), nullptr) << c.what;
        if (c.sections)
            EXPECT_EQ(extent, whole.size()) << c.what;
        else
            EXPECT_LT(extent, whole.size()) << c.what;
        EXPECT_EQ(fault_of(cut(c.bytes, extent)), nullptr) << c.what << ": the image alone";
    }
}

TEST(ElfImage, OnlyARegularFileIsAnImage)
{
    int folder = open(".", O_RDONLY | O_CLOEXEC);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    EXPECT_STREQ(zb::platform::elf_image_fault(folder), "not a regular file");
    EXPECT_STREQ(zb::platform::elf_image_fault(ends[0]), "not a regular file");
    close(folder);
    close(ends[0]);
    close(ends[1]);
}

}  // namespace
