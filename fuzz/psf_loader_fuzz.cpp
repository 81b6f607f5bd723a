// The PSF loader over any file, then a short render of what it loaded:
// 20 ms of output, whatever the file's tags say. One console serves every
// input, rebuilt as at a song start.
#include <cstddef>
#include <cstdint>

#include "console.h"
#include "psf_fuzz_services.h"
#include "psf_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static zb::psf::Console console(zb::fuzz::fuzz_services());
    zb::fuzz::g_input = {data, size};
    if (!console.build())
        return 0;
    psf_info *info = zb::psf::load_psf(console, "input.psf");
    if (info) {
        console.spu.set_length(20, 0);
        console.cpu.execute();
    }
    psf_free_info(info, zb::fuzz::fuzz_services().release);
    return 0;
}
