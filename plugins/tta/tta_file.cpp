/*
 * Opens a True Audio file and turns its header into the values the decoder works from. The size is
 * measured first, because the bitrate and later bounds checks need it. The tag reader then leaves
 * the file at the header, which is checked for signature, CRC and playable values, in that order.
 * A failure at any step goes through one helper that records the error and closes the file.
 */
#include "tta_file.h"

#include <algorithm>
#include <cstring>

#include "bytes/byte_reader.h"
#include "id3_reader.h"
#include "tta_crc.h"

namespace zb::tta {
namespace {

constexpr uint32_t kSignature = 0x31415454;  // "TTA1" read little-endian

int fail(tta_file_info &info, uint32_t error)
{
    info.error_state = error;
    tta_close_file(info);
    return -1;
}

bool measure_file(tta_file_info &info)
{
    FILE *file = info.stream_file;
    if (fseeko(file, 0, SEEK_END) != 0)
        return false;
    off_t size = ftello(file);
    if (size < 0 || fseeko(file, 0, SEEK_SET) != 0)
        return false;
    info.file_size = static_cast<uint64_t>(size);
    return true;
}

}  // namespace

bool is_accepted_rate(uint32_t rate)
{
    return std::ranges::find(kAcceptedRates, rate) != std::ranges::end(kAcceptedRates);
}

int tta_open_file(const char *path, tta_file_info &info)
{
    // sample_rate stays 0 until the header's CRC has matched, which lets a caller tell refused
    // values from a header that was never accepted as TTA.
    memset(&info, 0, sizeof info);
    info.stream_file = fopen(path, "rb");
    if (!info.stream_file)
        return fail(info, TTA_ERR_OPEN);
    if (!measure_file(info))
        return fail(info, TTA_ERR_READ);
    if (tta_read_tags(info) != 0)
        return fail(info, info.error_state);

    // A header cut short fails like one that is missing.
    uint8_t header[kHeaderBytes];
    if (fread(header, 1, sizeof header, info.stream_file) != sizeof header)
        return fail(info, TTA_ERR_READ);
    bytes::ByteReader reader(header, sizeof header);
    if (reader.le32() != kSignature)
        return fail(info, TTA_ERR_FORMAT);
    uint32_t format = reader.le16();
    uint32_t channels = reader.le16();
    uint32_t bits = reader.le16();
    uint32_t rate = reader.le32();
    uint32_t samples = reader.le32();
    // The CRC covers the 18 bytes before it: 4 of signature, three 2-byte fields and two 4-byte
    // ones.
    if (reader.le32() != tta_crc32(header, 18))
        return fail(info, TTA_ERR_FILE);
    // Kept when refused, for the plug-in to name the value it does not play.
    info.audio_format = static_cast<uint16_t>(format);
    info.num_channels = static_cast<uint16_t>(channels);
    info.bits_per_sample = static_cast<uint16_t>(bits);
    info.sample_rate = rate;
    // No channels or no bits would give nothing to decode; wider samples
    // than 24 bits or more than 8 channels have no place in the output.
    if (format != kPcmFormat || channels == 0 || channels > kMaxChannels || bits == 0 || bits > kMaxBitsPerSample ||
        !is_accepted_rate(rate))
        return fail(info, TTA_ERR_FORMAT);

    // Rounds up to whole bytes: 12 bits take 2, 17 bits take 3.
    info.sample_bytes = static_cast<uint16_t>((bits + 7) / 8);
    info.total_samples = samples;
    info.frame_samples = frame_samples_for(rate);
    info.duration_s = samples / rate;
    uint64_t pcm_bytes = uint64_t{samples} * info.sample_bytes * channels;
    info.size_ratio = pcm_bytes ? static_cast<double>(info.file_size - info.audio_offset) / pcm_bytes : 0.0;
    // 16-bit stereo at 44100 Hz with a ratio of 0.5 gives 705.6, stored as 705.
    double kbps = info.size_ratio * rate * channels * bits / 1000.0;
    // Clamped before the cast, since converting a double beyond the range of uint32_t is
    // undefined.
    info.average_kbps = static_cast<uint32_t>(std::min(kbps, double{UINT32_MAX}));
    return 0;
}

void tta_close_file(tta_file_info &info)
{
    if (info.stream_file)
        fclose(info.stream_file);
    info.stream_file = nullptr;
}

}  // namespace zb::tta
