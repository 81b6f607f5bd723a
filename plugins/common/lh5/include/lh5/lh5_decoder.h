// The -lh5- depacker: LZ77 over an 8192-byte window with static Huffman
// codes sent per block, the method of LHA archives. Packed YM files and the
// register data of VTX files use it.
#ifndef LH5_LH5_DECODER_H
#define LH5_LH5_DECODER_H

#include <cstddef>
#include <cstdint>

namespace zb {

// Where the depacker takes its working memory from: one block of about
// 20 KiB per call, released before the call returns.
struct Lh5Memory {
    void *(*allocate)(size_t bytes, void *context);  // null when memory is short
    void (*release)(void *memory, void *context);
    void *context;

    static Lh5Memory heap();  // the C library's malloc and free
};

enum class Lh5Result {
    Ok,
    OutOfMemory,  // the working memory could not be had
    BadTable,     // a code table in the stream is malformed; decoding stopped there
};

class Lh5Decoder {
public:
    // Decodes `unpacked_size` bytes of the stream at `packed` into `out`.
    // Input past `packed_size` reads as zero bits, so a truncated stream is
    // not detected: it decodes to whatever those bits give. On BadTable the
    // bytes of the 8192-byte block that held the bad table are not written;
    // earlier blocks are. Nothing is written past `out + unpacked_size`.
    static Lh5Result unpack(const uint8_t *packed, size_t packed_size, uint8_t *out, size_t unpacked_size,
                            const Lh5Memory &memory = Lh5Memory::heap());

private:
    class State;  // the decoder's tables, bit reader and window
};

}  // namespace zb

#endif
