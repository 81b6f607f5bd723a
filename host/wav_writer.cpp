#include "host/wav_writer.h"

namespace zb::host {
namespace {

void put_u32(uint8_t *at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void put_u16(uint8_t *at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

// The largest data chunk whose RIFF size still fits 32 bits.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;

}  // namespace

WavWriter::~WavWriter()
{
    if (file_)
        finish();
}

bool WavWriter::open(const std::string &path, uint32_t rate, uint32_t channels)
{
    file_ = fopen(path.c_str(), "wb");
    if (!file_)
        return false;
    channels_ = channels ? channels : 1;
    data_bytes_ = 0;
    uint8_t header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    put_u32(header + 16, 16);
    put_u16(header + 20, 1);
    put_u16(header + 22, static_cast<uint16_t>(channels_));
    put_u32(header + 24, rate);
    put_u32(header + 28, rate * 2 * channels_);
    put_u16(header + 32, static_cast<uint16_t>(2 * channels_));
    put_u16(header + 34, 16);
    header[36] = 'd', header[37] = 'a', header[38] = 't', header[39] = 'a';
    return fwrite(header, 1, sizeof header, file_) == sizeof header;
}

bool WavWriter::write(const std::vector<int16_t> &samples)
{
    if (!file_)
        return false;
    uint64_t bytes = samples.size() * 2;
    if (data_bytes_ + bytes > kMaxDataBytes)
        return false;
    std::vector<uint8_t> out(bytes);
    for (size_t i = 0; i < samples.size(); ++i)
        put_u16(&out[2 * i], static_cast<uint16_t>(samples[i]));
    data_bytes_ += bytes;
    return fwrite(out.data(), 1, out.size(), file_) == out.size();
}

bool WavWriter::finish()
{
    if (!file_)
        return false;
    uint8_t size[4];
    bool ok = true;
    put_u32(size, static_cast<uint32_t>(36 + data_bytes_));
    ok &= fseek(file_, 4, SEEK_SET) == 0 && fwrite(size, 1, 4, file_) == 4;
    put_u32(size, static_cast<uint32_t>(data_bytes_));
    ok &= fseek(file_, 40, SEEK_SET) == 0 && fwrite(size, 1, 4, file_) == 4;
    ok &= fclose(file_) == 0;
    file_ = nullptr;
    return ok;
}

}  // namespace zb::host
