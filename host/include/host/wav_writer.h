// A 16-bit PCM WAVE file written as samples arrive.
#ifndef HOST_WAV_WRITER_H
#define HOST_WAV_WRITER_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zb::host {

class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter &) = delete;
    WavWriter &operator=(const WavWriter &) = delete;

    bool open(const std::string &path, uint32_t rate, uint32_t channels);
    bool write(const std::vector<int16_t> &samples);
    // Fills in the sizes and closes the file.
    bool finish();
    uint64_t frames_written() const { return data_bytes_ / (2u * channels_); }

private:
    FILE *file_ = nullptr;
    uint32_t channels_ = 1;
    uint64_t data_bytes_ = 0;
};

}  // namespace zb::host

#endif
