// One stream on a block of its own, driven straight through a plug-in's
// interface without the host's layout: every channel the plug-in writes to
// pcm_buffer, every decode result as it came, and close called whatever open
// answered.
#ifndef TESTS_SUPPORT_RAW_STREAM_H
#define TESTS_SUPPORT_RAW_STREAM_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frame/zbplug.h"

namespace zb::test {

class RawStream {
public:
    explicit RawStream(ZBPlugIFace *iface);
    ~RawStream();
    RawStream(const RawStream &) = delete;
    RawStream &operator=(const RawStream &) = delete;

    // Init and open in mode 1.
    bool open(const std::string &path);
    // One decode call; its samples are appended, every channel interleaved.
    int32_t decode(std::vector<int16_t> &samples);
    // Decodes until the stream ends; the results of the calls, the last
    // included.
    std::vector<int32_t> decode_all(std::vector<int16_t> &samples);
    int32_t seek(uint32_t seconds);
    void close();
    Zumbra &block() { return *block_; }

private:
    ZBPlugIFace *iface_;
    std::unique_ptr<Zumbra> block_ = std::make_unique<Zumbra>();
};

// Decodes `first` and `second` a call each in turn until both have ended.
void decode_in_turn(RawStream &first, std::vector<int16_t> &first_samples, RawStream &second,
                    std::vector<int16_t> &second_samples);

// Every sample of `path` played to its end on a RawStream; a test failure
// when it does not open.
std::vector<int16_t> play_raw(ZBPlugIFace *iface, const std::string &path);

}  // namespace zb::test

#endif
