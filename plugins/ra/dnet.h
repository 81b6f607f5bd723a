// AC-3 in RealMedia ("dnet"): frames whose 16-bit words are stored with their
// bytes swapped, decoded by liba52 to one or two channels and converted to
// 16-bit samples through the library's bias.
#ifndef PLUGINS_RA_DNET_H
#define PLUGINS_RA_DNET_H

#include <cstdint>

namespace zb::ra {

class DnetDecoder {
public:
    static constexpr uint32_t kSamplesPerChannel = 1536;  // 6 blocks of 256
    static constexpr uint32_t kMinFrameBytes = 128;
    static constexpr uint32_t kMaxFrameBytes = 3840;

    // Creates the library's state; false when it cannot.
    bool init();
    void release();

    // Copies `length` bytes exchanging the two bytes of every 16-bit word.
    // With an odd length the last pair takes the byte behind the data.
    static void swap_bytes(const uint8_t *source, uint8_t *destination, uint32_t length);

    // The 16-bit sample of a float that carries the bias 384.0: the low
    // mantissa bits, clipped to the 16-bit range.
    static int16_t convert(float biased);

    // One block of 256 samples per channel converted, interleaved as
    // `channels` (1 or 2) channels from `first` and `second`, in one loop
    // that vectorises.
    static void convert_block(const float *first, const float *second, uint32_t channels, int16_t *output);

    // What one pass over a run of AC-3 bytes did.
    struct Walk {
        uint32_t consumed = 0;  // bytes behind which the next frame starts
        uint32_t frames = 0;    // frames decoded
        uint32_t samples = 0;   // 16-bit samples written, all channels
    };

    // Decodes the whole frames of `data` (AC-3 byte order), each found by
    // its sync word and its own length, until `max_frames` have been
    // written as `channels` (1 or 2) interleaved channels to `output`. Bytes
    // without a sync word are passed over; a frame that does not end within
    // `length` is left for the next run. `rate` gets each frame's sample
    // rate.
    Walk decode_frames(const uint8_t *data, uint32_t length, uint32_t max_frames, uint32_t channels, int16_t *output,
                       uint32_t &rate);

private:
    // liba52 reads its bitstream a word ahead and trusts the frame's fields,
    // so each frame is decoded from a copy followed by room of zeros for
    // everything a frame's syntax can read.
    static constexpr uint32_t kReadRoomBytes = 32768;

    uint32_t decode_frame(uint32_t channels, int16_t *output, uint32_t &rate);

    void *a52_ = nullptr;  // the library's a52_state_t, an unnamed struct
    uint8_t frame_[kMaxFrameBytes + kReadRoomBytes] = {};
    uint32_t frame_used_ = 0;  // bytes of frame_ not zero
};

}  // namespace zb::ra

#endif
