#include "flac_stream.h"

#include "coding/frame_conversion.h"

namespace zb::flac {

namespace {

// A frame that libFLAC skips (lost sync, a bad CRC) delivers nothing; the
// decoder moves on through the file with every try, and this many tries end
// a stream that has no frames left to give.
constexpr int kMaxTriesPerFrame = 4096;

void on_metadata(const FLAC__StreamDecoder *, const FLAC__StreamMetadata *block, void *client)
{
    if (block->type != FLAC__METADATA_TYPE_STREAMINFO)
        return;
    auto &stream = *static_cast<FlacStream *>(client);
    const FLAC__StreamMetadata_StreamInfo &info = block->data.stream_info;
    stream.total_samples = info.total_samples;
    stream.channels = info.channels;
    stream.sample_rate = info.sample_rate;
    stream.max_block_size = info.max_blocksize;
    stream.play_time_ms = play_time_ms(info.total_samples, info.sample_rate);
    stream.bitrate_kbps = bitrate_kbps(stream.file_size, info.total_samples, info.sample_rate);
}

FLAC__StreamDecoderWriteStatus on_write(const FLAC__StreamDecoder *, const FLAC__Frame *frame,
                                        const FLAC__int32 *const channels[], void *client)
{
    auto &stream = *static_cast<FlacStream *>(client);
    const uint32_t block_size = frame->header.blocksize;
    const uint32_t count = frame->header.channels;
    // The player reads the channel count of the stream information: a frame
    // with another count would be read as noise, so it ends the stream.
    if (count != stream.channels || uint64_t{block_size} * count > stream.buffer_samples) {
        stream.frame_refused = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    // Every width from 4 to 32 bits: shifted up below 16 bits, arithmetically
    // down above.
    coding::planar_int_to_16bit(channels, count, frame->header.bits_per_sample, block_size, stream.buffer);
    stream.bytes_written = block_size * count * 2;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// Errors in the stream are skipped by the decoder itself.
void on_error(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus, void *) {}

bool out_of_memory(const FlacStream &stream)
{
    return FLAC__stream_decoder_get_state(stream.decoder) == FLAC__STREAM_DECODER_MEMORY_ALLOCATION_ERROR;
}

// A stop that is not the stream's: libFLAC had no memory, or aborted on its
// own (its MD5 check aborts when it cannot have memory; a file read that
// fails aborts too), where the write callback did not refuse a frame.
bool gave_up(const FlacStream &stream)
{
    FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(stream.decoder);
    return state == FLAC__STREAM_DECODER_MEMORY_ALLOCATION_ERROR ||
           (state == FLAC__STREAM_DECODER_ABORTED && !stream.frame_refused);
}

void finish(FlacStream &stream)
{
    if (!stream.ended)
        stream.md5_mismatch = !FLAC__stream_decoder_finish(stream.decoder);
    stream.ended = true;
}

}  // namespace

bool open(FlacStream &stream, const char *path)
{
    stream.decoder = FLAC__stream_decoder_new();
    stream.out_of_memory = !stream.decoder;
    if (!stream.decoder)
        return false;
    FLAC__stream_decoder_set_md5_checking(stream.decoder, true);
    FLAC__StreamDecoderInitStatus init =
        FLAC__stream_decoder_init_file(stream.decoder, path, on_write, on_metadata, on_error, &stream);
    if (init != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        stream.out_of_memory = init == FLAC__STREAM_DECODER_INIT_STATUS_MEMORY_ALLOCATION_ERROR;
        return false;
    }
    // A stream without stream information has no rate, channels or frame
    // size to play.
    if (!FLAC__stream_decoder_process_until_end_of_metadata(stream.decoder)) {
        stream.out_of_memory = out_of_memory(stream);
        return false;
    }
    return stream.channels != 0 && stream.sample_rate != 0 && stream.max_block_size != 0;
}

uint32_t decode_frame(FlacStream &stream)
{
    if (stream.ended)
        return 0;
    if (stream.seek_frame_pending) {
        stream.seek_frame_pending = false;
        return stream.bytes_written / (stream.channels * 2);
    }
    stream.bytes_written = 0;
    for (int tries = 0; tries < kMaxTriesPerFrame; ++tries) {
        if (!FLAC__stream_decoder_process_single(stream.decoder))
            break;
        if (stream.bytes_written)
            return stream.bytes_written / (stream.channels * 2);
        if (FLAC__stream_decoder_get_state(stream.decoder) >= FLAC__STREAM_DECODER_END_OF_STREAM)
            break;
    }
    stream.gave_up = gave_up(stream);
    finish(stream);
    return 0;
}

bool seek(FlacStream &stream, uint32_t seconds)
{
    if (stream.ended)
        return false;
    // The sample that plays at that second exactly, whatever the rounded
    // play time says.
    uint64_t target = uint64_t{seconds} * stream.sample_rate;
    // A stream that does not say its length (written to a pipe) lets the
    // decoder find out whether the target is there.
    if (stream.total_samples != 0 && target >= stream.total_samples)
        return false;
    // libFLAC delivers the rest of the target's frame during the seek: the
    // next decode hands it out.
    stream.bytes_written = 0;
    if (FLAC__stream_decoder_seek_absolute(stream.decoder, target)) {
        stream.seek_frame_pending = stream.bytes_written != 0;
        return true;
    }
    stream.seek_frame_pending = false;
    // A failed seek leaves the decoder to be flushed before it reads on.
    if (FLAC__stream_decoder_get_state(stream.decoder) == FLAC__STREAM_DECODER_SEEK_ERROR)
        FLAC__stream_decoder_flush(stream.decoder);
    return false;
}

void close(FlacStream &stream)
{
    if (stream.decoder)
        FLAC__stream_decoder_delete(stream.decoder);
    stream.decoder = nullptr;
}

uint32_t play_time_ms(uint64_t total_samples, uint32_t sample_rate)
{
    if (sample_rate == 0)
        return 0;
    double ms = static_cast<double>(total_samples) / sample_rate * 1000 + 0.5;
    return ms >= UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ms);
}

uint32_t bitrate_kbps(uint64_t file_size, uint64_t total_samples, uint32_t sample_rate)
{
    if (total_samples == 0 || sample_rate == 0)
        return 0;
    double kbps = static_cast<double>(file_size) / (static_cast<double>(total_samples) * 125 / sample_rate);
    return kbps >= UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(kbps);
}

}  // namespace zb::flac
