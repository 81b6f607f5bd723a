#include "tta_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "bytes/byte_reader.h"
#include "frame/library.h"
#include "tta_crc.h"

namespace zb::tta {
namespace {

// The filter's shift by sample width in bytes (1, 2, 3).
constexpr int32_t kFilterShift[] = {10, 9, 10};

uint64_t frame_start(const tta_decoder_state &d, uint64_t index)
{
    return d.stream->audio_offset + d.frame_offsets[index];
}

// Reads the seek table: one size per TTA frame and its CRC. The sizes become
// frame offsets relative to audio_offset.
int read_seek_table(tta_decoder_state &d, tta_file_info &info)
{
    const uint64_t frames = d.total_frames;
    const uint64_t table_bytes = 4 * (frames + 1);
    // A table that the file cannot hold is never allocated.
    if (uint64_t{info.audio_offset} + kHeaderBytes + table_bytes > info.file_size) {
        info.error_state = TTA_ERR_READ;
        return -1;
    }
    auto *table = static_cast<uint8_t *>(IExec->AllocVec(static_cast<uint32_t>(table_bytes), MEMF_PRIVATE));
    auto *offsets = static_cast<uint64_t *>(IExec->AllocVec(static_cast<uint32_t>(8 * (frames + 1)), MEMF_PRIVATE));
    bool read = table && offsets && fread(table, 1, table_bytes, info.stream_file) == table_bytes;
    if (read) {
        bytes::ByteReader sizes(table, table_bytes);
        uint64_t running = kHeaderBytes + table_bytes;
        for (uint64_t i = 0; i < frames; ++i) {
            offsets[i] = running;
            running += sizes.le32();
        }
        offsets[frames] = running;
        d.offsets_valid = tta_crc32(table, 4 * frames) == sizes.le32();
        d.frame_offsets = offsets;
    } else {
        info.error_state = table && offsets ? TTA_ERR_READ : TTA_ERR_MEMORY;
        IExec->FreeVec(offsets);
    }
    IExec->FreeVec(table);
    return read ? 0 : -1;
}

// Starts TTA frame next_frame: every channel's filter and coder from scratch.
bool begin_next_frame(tta_decoder_state &d)
{
    tta_file_info &info = *d.stream;
    if (!d.reader.begin_frame(info.stream_file, frame_start(d, d.next_frame), frame_start(d, d.next_frame + 1))) {
        info.error_state = TTA_ERR_READ;
        return false;
    }
    bool last = d.next_frame == d.total_frames - 1;
    d.current_frame_samples = last && d.final_frame_samples ? d.final_frame_samples : info.frame_samples;
    int32_t shift = kFilterShift[info.sample_bytes - 1];
    for (uint32_t c = 0; c < info.num_channels; ++c) {
        d.channels[c].filter.init(shift);
        d.channels[c].coder.reset();
        d.channels[c].previous = 0;
    }
    d.frame_position = 0;
    d.frame_damaged = false;
    ++d.next_frame;
    return true;
}

// One channel's value: the Rice-coded residual through the hybrid filter and
// the fixed first-order predictor.
template <bool OneByte>
inline int32_t decode_value(tta_channel &channel, TtaBitReader &reader)
{
    tta_rice_state &rice = channel.coder;
    uint32_t u = reader.unary();
    uint32_t v;
    if (u == 0) {
        v = rice.k_low ? reader.bits(rice.k_low) : 0;
    } else {
        --u;
        uint32_t k = rice.k_high;
        v = k ? (u << k) + reader.bits(k) : u;
        tta_rice_state::adapt(rice.sum_high, rice.k_high, v);
        v += 1u << rice.k_low;
    }
    tta_rice_state::adapt(rice.sum_low, rice.k_low, v);
    auto e = static_cast<int32_t>(v & 1 ? (uint64_t{v} + 1) >> 1 : 0 - uint64_t{v >> 1});
    int64_t y = channel.filter.decode(e);
    int64_t prediction = OneByte ? (int64_t{15} * channel.previous) >> 4 : (int64_t{31} * channel.previous) >> 5;
    auto x = static_cast<int32_t>(static_cast<uint32_t>(y + prediction));
    channel.previous = x;
    return x;
}

// Decodes up to `frames` sample frames into `out`, all within the current
// TTA frame: the number decoded before the frame turned out damaged (a value
// out of range, or the frame's data used up). Built for mono and stereo
// (Channels 1, 2) and for any count (Channels 0).
template <uint32_t Channels, bool OneByte>
uint32_t decode_run(tta_decoder_state &d, int32_t *out, uint32_t frames)
{
    const uint32_t n = Channels ? Channels : d.stream->num_channels;
    for (uint32_t f = 0; f < frames; ++f, out += n) {
        bool in_range = true;
        for (uint32_t c = 0; c < n; ++c) {
            int32_t x = decode_value<OneByte>(d.channels[c], d.reader);
            in_range &= std::llabs(x) <= d.sample_limit;
            out[c] = x;
        }
        if (d.reader.status() != TtaBitReader::Status::Ok || !in_range)
            return f;
        // The channels were coded as differences: the last against the
        // halved one before it, each other one against its successor.
        if (n > 1) {
            out[n - 1] =
                static_cast<int32_t>(static_cast<uint32_t>(out[n - 1]) + static_cast<uint32_t>(out[n - 2] / 2));
            for (uint32_t i = n - 1; i-- > 0;)
                out[i] = static_cast<int32_t>(static_cast<uint32_t>(out[i + 1]) - static_cast<uint32_t>(out[i]));
        }
    }
    return frames;
}

using DecodeRun = uint32_t (*)(tta_decoder_state &, int32_t *, uint32_t);

DecodeRun run_for(const tta_file_info &info)
{
    bool one_byte = info.sample_bytes == 1;
    switch (info.num_channels) {
    case 1:
        return one_byte ? decode_run<1, true> : decode_run<1, false>;
    case 2:
        return one_byte ? decode_run<2, true> : decode_run<2, false>;
    default:
        return one_byte ? decode_run<0, true> : decode_run<0, false>;
    }
}

// A failed read: the sample frames of this call go out, the failure with
// the next call.
int32_t fail(tta_decoder_state &d, uint32_t count)
{
    d.failed = true;
    return count ? static_cast<int32_t>(count) : -1;
}

}  // namespace

int tta_start_decoder(tta_decoder_state &d, tta_file_info &info)
{
    d.stream = &info;
    d.frame_position = d.next_frame = d.current_frame_samples = 0;
    d.frame_damaged = d.failed = false;
    d.damaged_frames = 0;
    d.final_frame_samples = info.total_samples % info.frame_samples;
    d.total_frames = info.total_samples / info.frame_samples + (d.final_frame_samples ? 1 : 0);
    if (read_seek_table(d, info) != 0)
        return -1;
    d.sample_limit = (1u << info.bits_per_sample) - 1;
    d.reader.lose_position();
    return 0;
}

int32_t tta_decode_samples(tta_decoder_state &d, int32_t *out)
{
    if (d.failed)
        return -1;
    const uint32_t channels = d.stream->num_channels;
    const DecodeRun run = run_for(*d.stream);
    uint32_t count = 0;
    while (count < TTA_BLOCK_FRAMES) {
        if (d.frame_position == d.current_frame_samples) {
            if (d.next_frame == d.total_frames)
                return static_cast<int32_t>(count);
            if (d.current_frame_samples != 0) {
                // A damaged frame has been delivered as decoded; decoding
                // goes on at the start of the next one.
                bool damaged = d.frame_damaged;
                if (!damaged && !d.reader.frame_crc_matches()) {
                    damaged = true;
                    ++d.damaged_frames;
                }
                if (damaged) {
                    if (tta_seek_frame(d, d.next_frame) != 0)
                        return fail(d, count);
                    if (count)
                        return static_cast<int32_t>(count);
                }
            }
            if (!begin_next_frame(d))
                return fail(d, count);
        }
        // What is left of this call and of the TTA frame.
        uint32_t frames = std::min(TTA_BLOCK_FRAMES - count, d.current_frame_samples - d.frame_position);
        int32_t *at = out + size_t{count} * channels;
        if (d.frame_damaged) {
            // Silence from the failing sample frame to the frame's end.
            memset(at, 0, size_t{frames} * channels * sizeof *at);
            count += frames;
            d.frame_position += frames;
            continue;
        }
        uint32_t decoded = run(d, at, frames);
        count += decoded;
        d.frame_position += decoded;
        if (decoded < frames) {
            if (d.reader.status() == TtaBitReader::Status::ReadError) {
                d.stream->error_state = TTA_ERR_READ;
                return fail(d, count);
            }
            d.frame_damaged = true;
            ++d.damaged_frames;
        }
    }
    return static_cast<int32_t>(count);
}

int tta_seek_frame(tta_decoder_state &d, uint64_t index)
{
    if (index >= d.total_frames)
        return -1;
    tta_file_info &info = *d.stream;
    if (!d.offsets_valid) {
        info.error_state = TTA_ERR_FILE;
        return -1;
    }
    // The position in the stream changes only once the file has moved.
    if (!d.reader.begin_frame(info.stream_file, frame_start(d, index), frame_start(d, index + 1))) {
        info.error_state = TTA_ERR_READ;
        return -1;
    }
    d.next_frame = static_cast<uint32_t>(index);
    d.frame_position = d.current_frame_samples = 0;
    d.frame_damaged = d.failed = false;
    return 0;
}

void tta_stop_decoder(tta_decoder_state &d)
{
    IExec->FreeVec(d.frame_offsets);
    d.frame_offsets = nullptr;
}

}  // namespace zb::tta
