// The IMA and Microsoft ADPCM set-ups and block decoders on their own, with
// every "fmt " field and block byte from the input. Input: one byte n, a
// "fmt " body of 16 + n bytes, then the coded blocks. Blocks and output are
// held in buffers of exactly their size, so any read or write beyond them
// stops the run.
#include <cstdint>
#include <cstring>
#include <vector>

#include "wav_ima.h"
#include "wav_msadpcm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size < 1 + 16 + size_t{data[0]})
        return 0;
    const uint32_t fmt_size = 16 + data[0];
    // As the open keeps it: at least 18 bytes, those behind a 16-byte chunk
    // cleared.
    std::vector<uint8_t> body(std::max<uint32_t>(fmt_size, 18), 0);
    memcpy(body.data(), data + 1, fmt_size);
    using zb::bytes::load_le16, zb::bytes::load_le32;
    wav_fmt fmt{load_le16(&body[0]),  load_le16(&body[2]),  load_le32(&body[4]),
                load_le16(&body[12]), load_le16(&body[14]), static_cast<uint16_t>(fmt_size >= 18 ? fmt_size - 18 : 0),
                body.data()};
    // The open refuses other channel counts before any set-up runs.
    if (fmt.channels < 1 || fmt.channels > 2)
        return 0;
    wav_init_fn init = fmt.format_tag == 0x0011 ? wav_ima_init : fmt.format_tag == 0x0002 ? wav_msadpcm_init : nullptr;
    wav_decode_fn decode = fmt.format_tag == 0x0011 ? wav_ima_decode : wav_msadpcm_decode;
    if (!init)
        return 0;
    wav_private record{};
    record.fmt = &fmt;
    record.fmt_size = fmt_size;
    if (init(&record) != WAV_INIT_OK)
        return 0;

    const uint8_t *blocks = data + 1 + fmt_size;
    size_t left = size - 1 - fmt_size;
    for (int n = 0; n < 8 && left >= fmt.block_align; ++n, blocks += fmt.block_align, left -= fmt.block_align) {
        std::vector<uint8_t> block(blocks, blocks + fmt.block_align);
        // Every count from 1 to a whole block, as the last block of a stream
        // asks for fewer frames.
        int frames = static_cast<int>(record.samples_per_block) - n;
        if (frames < 1)
            frames = 1;
        std::vector<int16_t> out(static_cast<size_t>(frames) * fmt.channels);
        int16_t *cursor = out.data();
        if (decode(&record, &fmt, block.data(), &cursor, 1, frames) != frames || cursor != out.data() + out.size())
            __builtin_trap();
    }
    return 0;
}
