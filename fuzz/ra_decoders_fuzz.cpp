// The RealAudio decoders over any frames: the first byte chooses the 14.4,
// 28.8 or AC-3 decoder, the rest are its frames.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "dnet.h"
#include "ra144.h"
#include "ra288.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t *frames = data + 1;
    // The cap is 2736 bytes: 72 whole 38-byte frames for the 28.8 decoder, or 136 whole 20-byte
    // frames for the 14.4 one.
    auto length = static_cast<uint32_t>(std::min<size_t>(size - 1, 72 * 38));
    std::vector<int16_t> out(12288);
    switch (data[0] % 3) {
    case 0: {
        zb::ra::Ra144Decoder decoder;
        // A tail shorter than 20 bytes is left undecoded.
        for (uint32_t at = 0; at + 20 <= length; at += 20)
            decoder.decode(frames + at, out.data());
        break;
    }
    case 1: {
        zb::ra::Ra288Decoder decoder;
        std::vector<uint8_t> ordered(length);
        // Reorders all the bytes into a second buffer before they are cut into frames.
        zb::ra::Ra288Decoder::deinterleave(frames, ordered.data(), length);
        for (uint32_t at = 0; at + 38 <= length; at += 38)
            decoder.decode(ordered.data() + at, out.data());
        break;
    }
    default: {
        auto decoder = std::make_unique<zb::ra::DnetDecoder>();
        if (!decoder->init())
            return 0;
        uint32_t rate = 0, at = 0;
        for (int run = 0; run < 16 && at < length; ++run) {
            // The low bit of the first byte also picks the fourth argument: 2 passes 1, while 5
            // passes 2.
            zb::ra::DnetDecoder::Walk walk =
                decoder->decode_frames(frames + at, length - at, 4, 1 + (data[0] & 1), out.data(), rate);
            // Without progress the next run would start at the same bytes again, so the walk ends.
            if (walk.consumed == 0)
                break;
            at += walk.consumed;
        }
        decoder->release();
        break;
    }
    }
    return 0;
}
