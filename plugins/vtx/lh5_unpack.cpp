#include "lh5_unpack.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lh5/lh5_decoder.h"

namespace zb::vtx {
namespace {

// Bytes of one bits put after the stream for the second decoding.
constexpr size_t kOnesTail = 8;

int report(const char *error)
{
    fprintf(stderr, "libayemu: lh5dec.c: %s\n", error);
    return 0;
}

int report(Lh5Result result) { return report(result == Lh5Result::OutOfMemory ? "Out of memory" : "Bad table"); }

}  // namespace

int lh5_unpack(const uint8_t *packed, uint8_t *out, uint32_t unpacked_size, uint32_t packed_size)
{
    Lh5Result result = Lh5Decoder::unpack(packed, packed_size, out, unpacked_size);
    if (result != Lh5Result::Ok)
        return report(result);

    // The depacker reads zero bits past the end of its input, so a stream
    // that holds fewer bytes than the header says still "decodes". Decoding
    // it once more with one bits after it tells: a whole stream never uses
    // those bits and gives the same bytes.
    auto *padded = static_cast<uint8_t *>(malloc(size_t{packed_size} + kOnesTail));
    auto *again = static_cast<uint8_t *>(malloc(unpacked_size ? unpacked_size : 1));
    int ok = padded && again;
    if (!ok) {
        report("Out of memory");
    } else {
        if (packed_size)
            memcpy(padded, packed, packed_size);
        memset(padded + packed_size, 0xFF, kOnesTail);
        result = Lh5Decoder::unpack(padded, size_t{packed_size} + kOnesTail, again, unpacked_size);
        if (result != Lh5Result::Ok || memcmp(out, again, unpacked_size) != 0)
            ok = report("Packed data ends before the register data does");
    }
    free(padded);
    free(again);
    return ok;
}

}  // namespace zb::vtx
