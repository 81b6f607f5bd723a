/*
 * Runs the -lh5- decoder over a memory block with a temporary workspace and turns its result into
 * 1, or 0 with a message.
 */
#include "lh5_unpack.h"

#include "frame/memory.h"
#include "lh5/lh5_decoder.h"
#include "vtx_messages.h"

namespace zb::vtx {

int lh5_unpack(const uint8_t *packed, uint8_t *out, uint32_t unpacked_size, uint32_t packed_size)
{
    void *workspace = alloc_vec(lh5::Decoder::kWorkspaceBytes);
    lh5::Result result = lh5::Decoder::unpack(packed, packed_size, out, unpacked_size, workspace);
    // Freed before the result is examined, so success and failure both release it.
    free_vec(workspace);
    const char *error = nullptr;
    // Every failing result must set the error text here, because the message below prints it with
    // %s.
    switch (result) {
    case lh5::Result::Ok:
        return 1;
    case lh5::Result::OutOfMemory:
        error = "Out of memory";
        break;
    case lh5::Result::BadTable:
        error = "Bad table";
        break;
    case lh5::Result::Truncated:
        error = "Packed data ends before the register data does";
        break;
    }
    vtx_message("libayemu: lh5dec.c: %s\n", error);
    return 0;
}

}  // namespace zb::vtx
