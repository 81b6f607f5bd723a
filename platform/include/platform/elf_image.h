// Whether a file is a whole ELF image, checked before the loader maps it.
#ifndef PLATFORM_ELF_IMAGE_H
#define PLATFORM_ELF_IMAGE_H

#include <cstdint>

namespace zb::platform {

// Why the file open at `fd` is not a whole 64-bit ELF image for this
// machine, as a short text for a message, or null when it is one. The
// loader maps each segment's file bytes, and a page of a segment that runs
// past the end of the file faults when touched (SIGBUS), so every program
// header's segment must lie inside the file. Reads with pread: the file
// position stays where it was.
//
// For an image, `extent` (when given) gets the length of the file's first
// bytes that hold it: its header, its program headers, every segment's file
// bytes and its section header table. What follows (padding, a hole) is no
// part of it. Linkers write the sections' contents before their table, so
// these bytes alone are a whole ELF file.
const char *elf_image_fault(int fd, uint64_t *extent = nullptr);

}  // namespace zb::platform

#endif
