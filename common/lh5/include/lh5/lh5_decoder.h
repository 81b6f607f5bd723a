// The -lh5- depacker: LZ77 over an 8192-byte window with static Huffman
// codes sent per block, the method of LHA archives. Packed YM files and the
// register data of VTX files use it.
#ifndef LH5_LH5_DECODER_H
#define LH5_LH5_DECODER_H

#include <cstddef>
#include <cstdint>

namespace zb::lh5 {

// Where the depacker takes its working memory from: one block of about
// 20 KiB per call, released before the call returns.
struct Memory {
    void *(*allocate)(size_t bytes, void *context);  // null when memory is short
    void (*release)(void *memory, void *context);
    void *context;

    static Memory heap();      // the C library's malloc and free
    static Memory platform();  // the platform's, as the plug-ins allocate (frame/memory.h)
};

enum class Result {
    Ok,
    OutOfMemory,  // the working memory could not be had
    BadTable,     // a code table in the stream is malformed; decoding stopped there
    Truncated,    // the input ran out before the output was complete; decoding stopped there
};

class Decoder {
public:
    // Decodes `unpacked_size` bytes of the stream at `packed` into `out`.
    // A stream that needs bits past `packed_size` to complete the output is
    // Truncated, whatever those missing bits would have made of its tables. On BadTable or Truncated the bytes of the
    // 8192-byte block where decoding stopped are not written; earlier blocks are. Nothing is written past `out +
    // unpacked_size`.
    static Result unpack(const uint8_t *packed, size_t packed_size, uint8_t *out, size_t unpacked_size,
                         const Memory &memory = Memory::heap());

private:
    class State;  // the decoder's tables, bit reader and window
};

}  // namespace zb::lh5

#endif
