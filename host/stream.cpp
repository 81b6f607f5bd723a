#include "host/stream.h"

#include <cstdio>

namespace zb::host {
namespace {

bool read_whole_file(const std::string &path, std::vector<uint8_t> &image)
{
    FILE *file = fopen(path.c_str(), "rb");
    if (!file)
        return false;
    image.clear();
    uint8_t chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
        image.insert(image.end(), chunk, chunk + got);
    bool ok = !ferror(file);
    fclose(file);
    return ok;
}

}  // namespace

Stream::Stream(const Plugin &plugin) : plugin_(plugin), block_(std::make_unique<Zumbra>()) {}

Stream::~Stream() { close(); }

bool Stream::open(const std::string &path, uint32_t answer, std::string &error)
{
    close();
    *block_ = Zumbra{};
    ZBPlugIFace *iface = plugin_.iface;
    if (answer == 2) {
        if (!read_whole_file(path, image_) || image_.size() > UINT32_MAX) {
            error = "cannot read " + path;
            return false;
        }
        block_->file_data = image_.data();
        block_->file_data_size = static_cast<uint32_t>(image_.size());
    }
    block_->open_mode = answer;
    if (!iface->InitPlayer(iface, block_.get(), 0)) {
        error = plugin_.file_name + " could not prepare a stream";
        return false;
    }
    if (!iface->OpenPlayer(iface, path.c_str(), block_.get())) {
        error = plugin_.file_name + " could not open " + path;
        return false;
    }
    open_ = true;

    const Zumbra &b = *block_;
    layout_ = SampleLayout{};
    layout_.rate = b.frequency;
    layout_.channels = b.channel_count >= 2 ? 2 : 1;
    if (b.interleaved == 0 && b.channel_count == 2) {
        // A right channel that starts where the left one does is one mono
        // stream at twice the rate.
        if (b.pcm_right == b.pcm_buffer) {
            layout_.kind = SampleLayout::Kind::DoubleRateMono;
            layout_.rate = b.frequency * 2;
            layout_.channels = 1;
        } else {
            // Two channel buffers (the datatypes plug-in): each call fills
            // twice the frames it returns into each, at twice the rate.
            layout_.kind = SampleLayout::Kind::Planar;
            layout_.rate = b.frequency * 2;
        }
    }
    return true;
}

int32_t Stream::decode(std::vector<int16_t> &samples)
{
    if (!open_)
        return 0;
    ZBPlugIFace *iface = plugin_.iface;
    last_result_ = iface->DecodeFramePlayer(iface, block_.get(), nullptr);
    if (last_result_ <= 0 || !block_->pcm_buffer)
        return 0;
    const Zumbra &b = *block_;
    auto frames = static_cast<size_t>(last_result_);
    switch (layout_.kind) {
    case SampleLayout::Kind::Interleaved:
        if (b.channel_count > 2) {
            // Only the first two channels of a wider stream are kept.
            for (size_t i = 0; i < frames; ++i)
                samples.insert(samples.end(), b.pcm_buffer + i * b.channel_count, b.pcm_buffer + i * b.channel_count + 2);
        } else {
            samples.insert(samples.end(), b.pcm_buffer, b.pcm_buffer + frames * layout_.channels);
        }
        return last_result_;
    case SampleLayout::Kind::DoubleRateMono:
        samples.insert(samples.end(), b.pcm_buffer, b.pcm_buffer + frames * 2);
        return static_cast<int32_t>(frames * 2);
    case SampleLayout::Kind::Planar:
        for (size_t i = 0; i < frames * 2; ++i) {
            samples.push_back(b.pcm_buffer[i]);
            samples.push_back(b.pcm_right ? b.pcm_right[i] : b.pcm_buffer[i]);
        }
        return static_cast<int32_t>(frames * 2);
    }
    return 0;
}

int32_t Stream::seek(uint32_t seconds)
{
    return open_ ? plugin_.iface->SeekPlayer(plugin_.iface, block_.get(), seconds) : -2;
}

uint32_t Stream::notify(uint32_t code, uint32_t value)
{
    return open_ ? plugin_.iface->DoNotify(plugin_.iface, block_.get(), code, value) : 0;
}

void Stream::close()
{
    if (open_)
        plugin_.iface->ClosePlayer(plugin_.iface, block_.get());
    open_ = false;
    image_.clear();
    image_.shrink_to_fit();
}

}  // namespace zb::host
