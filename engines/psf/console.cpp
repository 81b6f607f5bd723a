/*
 * Builds the emulated console for one song, loads the song into it, runs it and releases its
 * blocks. start() builds and loads, run() executes and then shuts down; stop() marks the console
 * halted and tells the sound processor to end.
 */
#include "console.h"

#include "psf_loader.h"
#include "psf_tags.h"

namespace zb::psf {

bool Console::build()
{
    if (!ready()) {
        if (!memory.init(services))
            return false;
        if (!spu.allocate(services)) {
            services.log("Error allocating memory\n");
            shutdown();
            return false;
        }
    }
    halted_ = false;
    cpu.reset();
    // Wipes RAM and the BIOS area, so bios.init() has to come after it.
    memory.reset();
    hardware.reset();
    bios.init();
    spu.init();
    spu.open();
    return true;
}

void Console::shutdown()
{
    spu.release(services);
    memory.shutdown(services);
}

psf_info *Console::start(const char *path)
{
    if (!build())
        return nullptr;
    psf_info *info = load_psf(*this, path);
    if (!info) {
        shutdown();
        return nullptr;
    }
    if (info->length_ms == -1) {
        info->fade_ms = 0;
        info->total_ms = -1;
        spu.set_length(-1, 0);
    } else {
        // Summed in 64 bits, so that the cap applies to the true total and not to an overflowed
        // one.
        int64_t total = int64_t{info->length_ms} + info->fade_ms;
        info->total_ms = static_cast<int32_t>(total < kMaxTimeMs ? total : kMaxTimeMs);
        spu.set_length(info->length_ms, info->fade_ms);
    }
    return info;
}

void Console::run()
{
    if (ready()) {
        cpu.execute();
        spu.drain();
    }
    shutdown();
}

void Console::stop()
{
    halted_ = true;
    spu.end_now();
}

void Console::halt(const char *reason)
{
    services.log(reason);
    stop();
}

}  // namespace zb::psf
