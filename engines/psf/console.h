// The emulated console of one stream: memory map, hardware registers, root
// counters, interpreter, BIOS and sound processor, built at every song start
// and released when the song ends.
#ifndef ENGINES_PSF_CONSOLE_H
#define ENGINES_PSF_CONSOLE_H

#include "bios.h"
#include "engines/protocol.h"
#include "hardware.h"
#include "memory_map.h"
#include "r3000a.h"
#include "root_counters.h"
#include "services.h"
#include "spu.h"

namespace zb::psf {

class Console {
public:
    explicit Console(const Services &services)
        : services(services), memory(*this), hardware(*this), counters(*this), cpu(*this), bios(*this), spu(*this)
    {}
    ~Console() { shutdown(); }
    Console(const Console &) = delete;
    Console &operator=(const Console &) = delete;

    // Builds the console and loads the song at `path` with its libraries:
    // the song's record (the caller releases it with psf_free_info), or
    // null with nothing left allocated.
    psf_info *start(const char *path);
    // Runs the song until its end or a stop, hands over what still waits
    // and releases the console's blocks.
    void run();
    // The console without a song: memory, registers, BIOS and sound
    // processor as at a song start, in blocks it already has or allocates.
    // False when memory runs out.
    bool build();
    void shutdown();
    bool ready() const { return memory.ready(); }

    void set_sink(PcmSink sink) { spu.set_sink(sink); }
    // Ends the song at its next sample (a stop request).
    void stop();
    // Ends the song because the program cannot go on, with a debug line.
    void halt(const char *reason);
    bool halted() const { return halted_; }

    const Services &services;
    MemoryMap memory;
    Hardware hardware;
    RootCounters counters;
    R3000A cpu;
    Bios bios;
    Spu spu;

private:
    bool halted_ = false;
};

inline uint32_t Hardware::interrupt_status() const
{
    return load_le32(console_.memory.registers() + (kInterruptStatus & 0xffff));
}
inline uint32_t Hardware::interrupt_mask() const
{
    return load_le32(console_.memory.registers() + (kInterruptMask & 0xffff));
}

}  // namespace zb::psf

#endif
