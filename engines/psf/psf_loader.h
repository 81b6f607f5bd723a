// The PSF file: a zlib-packed console executable, optional tags, and a chain
// of "_lib" library files whose programs lie beneath the main one.
#ifndef ENGINES_PSF_PSF_LOADER_H
#define ENGINES_PSF_PSF_LOADER_H

#include <string>

#include "engines/protocol.h"

namespace zb::psf {

class Console;
struct Services;

constexpr uint32_t kMaxProgramBytes = 0x1000000;  // compressed; larger files are refused
constexpr uint32_t kImageCapacity = 0x200000;     // text bytes taken from an executable
constexpr uint32_t kImageBuffer = 0x200800;       // its header and text
constexpr uint32_t kMaxTagAreaBytes = 0x100000;   // tags beyond are not read
constexpr uint32_t kMaxLibraryDepth = 10;
constexpr uint32_t kMaxFiles = 64;
constexpr uint32_t kDefaultStack = 0x801fff00;

// Loads the file at `path` and its libraries into the console's memory and
// registers; the main file's record, or null (nothing left allocated).
psf_info *load_psf(Console &console, const char *path);

// Where a library named in the file at `path` lies: beside that file, in
// the folder part that `services` finds ("." when there is none).
std::string library_path(const Services &services, const std::string &path, const std::string &name);

}  // namespace zb::psf

#endif
