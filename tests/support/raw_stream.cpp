/*
 * Drives a plug-in's interface directly on a block that RawStream owns. open must come first, as
 * it runs InitPlayer and OpenPlayer; decode and seek then work on the same block, and the
 * destructor closes it. decode_in_turn interleaves two such streams, which shows whether they
 * disturb each other.
 */
#include "support/raw_stream.h"

#include <gtest/gtest.h>

namespace zb::test {

namespace {

// Decode calls before a test gives up on a stream that never ends.
constexpr int kMaxDecodes = 100000;

}  // namespace

// The interface is not owned and must outlive the stream, since the destructor still calls through
// it.
RawStream::RawStream(ZBPlugIFace *iface) : iface_(iface) { block_->open_mode = 1; }

// After an explicit close() this is a second ClosePlayer on the same block, which the plug-in has
// to accept.
RawStream::~RawStream() { close(); }

bool RawStream::open(const std::string &path)
{
    // When InitPlayer answers 0, OpenPlayer is not called.
    return iface_->InitPlayer(iface_, block_.get(), 0) && iface_->OpenPlayer(iface_, path.c_str(), block_.get());
}

int32_t RawStream::decode(std::vector<int16_t> &samples)
{
    int32_t frames = iface_->DecodeFramePlayer(iface_, block_.get(), nullptr);
    // The buffer is read only after a positive answer. 512 frames of 2 channels append 1024
    // values.
    if (frames > 0)
        samples.insert(samples.end(), block_->pcm_buffer, block_->pcm_buffer + frames * block_->channel_count);
    return frames;
}

std::vector<int32_t> RawStream::decode_all(std::vector<int16_t> &samples)
{
    std::vector<int32_t> calls;
    for (int i = 0; i < kMaxDecodes; ++i) {
        // The result is stored before it is tested, so a list whose last entry is positive means
        // that the bound was reached.
        calls.push_back(decode(samples));
        if (calls.back() <= 0)
            break;
    }
    return calls;
}

int32_t RawStream::seek(uint32_t seconds) { return iface_->SeekPlayer(iface_, block_.get(), seconds); }

void RawStream::close() { iface_->ClosePlayer(iface_, block_.get()); }

void decode_in_turn(RawStream &first, std::vector<int16_t> &first_samples, RawStream &second,
                    std::vector<int16_t> &second_samples)
{
    bool first_on = true, second_on = true;
    while (first_on || second_on) {
        // The short circuit keeps an ended stream from being decoded again while the other one
        // goes on.
        first_on = first_on && first.decode(first_samples) > 0;
        second_on = second_on && second.decode(second_samples) > 0;
    }
}

std::vector<int16_t> play_raw(ZBPlugIFace *iface, const std::string &path)
{
    RawStream stream(iface);
    std::vector<int16_t> samples;
    // ASSERT cannot be used in a function that returns a value, so decoding is tried even after a
    // refused open.
    EXPECT_TRUE(stream.open(path)) << path;
    stream.decode_all(samples);
    return samples;
}

}  // namespace zb::test
