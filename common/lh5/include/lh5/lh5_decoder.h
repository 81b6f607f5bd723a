// The -lh5- depacker: LZ77 over an 8192-byte window with static Huffman
// codes sent per block, the method of LHA archives. Packed YM files and the
// register data of VTX files use it.
#ifndef LH5_LH5_DECODER_H
#define LH5_LH5_DECODER_H

#include <cstddef>
#include <cstdint>

namespace zb::lh5 {

enum class Result {
    Ok,
    OutOfMemory,  // the caller had no working memory to give
    BadTable,     // a code table in the stream is malformed; decoding stopped there
    Truncated,    // the input ran out before the output was complete; decoding stopped there
};

class Decoder {
public:
    // The working memory of one call (code tables, bit reader and window):
    // the caller gives it, from wherever it allocates, aligned as allocated
    // memory is. What it holds on entry does not matter; nothing of it is
    // used after the call.
    static constexpr size_t kWorkspaceBytes = 20 * 1024;

    // Decodes `unpacked_size` bytes of the stream at `packed` into `out`.
    // A stream that needs bits past `packed_size` to complete the output is
    // Truncated, whatever those missing bits would have made of its tables. On BadTable or Truncated the bytes of the
    // 8192-byte block where decoding stopped are not written; earlier blocks are. Nothing is written past `out +
    // unpacked_size`. A null `workspace` (the caller's allocation failed) is OutOfMemory and writes nothing.
    static Result unpack(const uint8_t *packed, size_t packed_size, uint8_t *out, size_t unpacked_size,
                         void *workspace);

private:
    class State;  // the decoder's tables, bit reader and window
};

}  // namespace zb::lh5

#endif
