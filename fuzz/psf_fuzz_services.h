// The PSF engine's services for the fuzz targets: C-library memory and one
// in-memory file, the input, under the name "input.psf" in the current
// folder (a library names it "./input.psf"); other names are missing, and
// no name has a folder part.
#ifndef FUZZ_PSF_FUZZ_SERVICES_H
#define FUZZ_PSF_FUZZ_SERVICES_H

#include <cstdlib>
#include <cstring>

#include "services.h"

namespace zb::fuzz {

struct InputFile {
    const uint8_t *data = nullptr;
    size_t size = 0;
};
inline InputFile g_input;

inline const zb::psf::Services &fuzz_services()
{
    static const zb::psf::Services services = {
        [](uint32_t bytes) { return calloc(1, bytes ? bytes : 1); },
        [](void *memory) { free(memory); },
        [](const char *path) -> void * {
            return strcmp(path, "input.psf") == 0 || strcmp(path, "./input.psf") == 0 ? &g_input : nullptr;
        },
        [](void *file) { return static_cast<int64_t>(static_cast<InputFile *>(file)->size); },
        [](void *file, uint64_t offset, void *buffer, uint32_t bytes) {
            auto *input = static_cast<InputFile *>(file);
            if (offset > input->size || bytes > input->size - offset)
                return false;
            memcpy(buffer, input->data + offset, bytes);
            return true;
        },
        [](void *) {},
        [](const char *path) { return path; },
        [](const char *) {},
    };
    return services;
}

}  // namespace zb::fuzz

#endif
