// ZB_YMAmp.bin over each fuzz input, called as the ZB_YMAmp bridge calls it:
// entry, open (with the record and the platform's DOS and C-library
// interfaces), a few slices, a seek, one more slice, close. Built once per
// extension (ZB_FUZZ_EXTENSION), since the name decides between CYM and GYM.
//
// The module is loaded once and its entry run for every input (the entry
// makes the module's player afresh): a module copy per input, as the
// bridge loads it, would be unloaded while the fuzzer still counts its
// coverage. Rendering is bounded to a few slices so that the parsing,
// unpacking and slice interpreter see many inputs a second.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engines/protocol.h"
#include "platform/platform.h"

namespace {

constexpr int kSlices = 1;

struct Harness {
    ModuleEntry entry = nullptr;
    ExecIFace *exec = zb::platform::exec();
    DOSIFace *dos = nullptr;
    NewlibIFace *newlib = nullptr;
    std::string path;
    int16_t buffer[1470 * 2];

    Harness()
    {
        void *module = dlopen(ZB_FUZZ_MODULE, RTLD_NOW | RTLD_LOCAL);
        entry = module ? reinterpret_cast<ModuleEntry>(dlsym(module, ZB_MODULE_ENTRY)) : nullptr;
        dos =
            reinterpret_cast<DOSIFace *>(exec->GetInterface(exec->OpenLibrary("dos.library", 52), "main", 1, nullptr));
        newlib = reinterpret_cast<NewlibIFace *>(
            exec->GetInterface(exec->OpenLibrary("newlib.library", 52), "main", 1, nullptr));
        if (!entry || !dos || !newlib) {
            fprintf(stderr, "cannot load %s: %s\n", ZB_FUZZ_MODULE, dlerror());
            abort();
        }
        const char *shm = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        path = std::string(shm) + "/zbfuzz-" + std::to_string(getpid()) + ZB_FUZZ_EXTENSION;
    }
    ~Harness() { unlink(path.c_str()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Harness harness;
    FILE *file = fopen(harness.path.c_str(), "wb");
    if (!file)
        abort();
    fwrite(data, 1, size, file);
    fclose(file);

    auto *table = reinterpret_cast<const iym *>(harness.entry("", 0, harness.exec));
    ymamp_private record{};
    record.module_table = table;
    record.newlib_iface = harness.newlib;
    record.dos_iface = harness.dos;
    record.frames_per_call = 735;
    if (static_cast<int16_t>(table->ym_open(&record, harness.path.c_str()))) {
        for (int i = 0; i < kSlices && table->ym_process(&record, harness.buffer, 735) > 0; ++i) {
        }
        table->ym_seek(&record, 1);
        table->ym_process(&record, harness.buffer, 735);
    }
    table->ym_close(&record);
    return 0;
}
