// The interpreter and the BIOS over random words: the input is the program,
// run from 0x80010000 for 2 ms of output. One console serves every input,
// rebuilt as at a song start.
#include <cstddef>
#include <cstdint>

#include "console.h"
#include "psf_fuzz_services.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static zb::psf::Console console(zb::fuzz::fuzz_services());
    if (!console.build())
        return 0;
    constexpr uint32_t kOrigin = 0x80010000;
    console.memory.load(kOrigin, data, static_cast<uint32_t>(size < 0x10000 ? size : 0x10000));
    console.cpu.state.pc = kOrigin;
    console.spu.set_length(2, 0);
    console.cpu.execute();
    return 0;
}
