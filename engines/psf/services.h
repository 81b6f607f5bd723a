// What the engine needs from the system it runs in: memory, files and a
// debug line. The engine process fills it from the platform's interfaces;
// tests fill it from the C library.
#ifndef ENGINES_PSF_SERVICES_H
#define ENGINES_PSF_SERVICES_H

#include <cstdint>

namespace zb::psf {

struct Services {
    // Cleared memory, or null when it runs out; release(null) is allowed.
    void *(*allocate)(uint32_t bytes);
    void (*release)(void *memory);
    // A file opened for reading, or null; close(null) is allowed.
    void *(*open)(const char *path);
    int64_t (*size)(void *file);
    // Reads exactly `bytes` at `offset`; false when it cannot.
    bool (*read)(void *file, uint64_t offset, void *buffer, uint32_t bytes);
    void (*close)(void *file);
    // Where the folder part of `path` ends, by the system's rule of names
    // (the platform's PathPart): the folder a library lies in.
    const char *(*path_part)(const char *path);
    // One line of debug output (the text ends with its own newline).
    void (*log)(const char *text);
};

// Where the mixer's output goes: 16-bit stereo frames, left first.
struct PcmSink {
    void *context;
    void (*deliver)(void *context, const int16_t *samples, uint32_t bytes);
};

}  // namespace zb::psf

#endif
