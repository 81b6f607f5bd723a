// Loading a YM file: reading or copying the image, unpacking a -lh5- member,
// recognising the variant and building frames, digidrums and texts. Every
// size, count and offset from the file is checked against the image first;
// a failed check refuses the file as corrupted.
#include <cstdio>
#include <cstring>

#include "bytes/byte_reader.h"
#include "frame/memory.h"
#include "lh5/lh5_decoder.h"
#include "ym_song.h"

namespace zb::ym {
namespace {

constexpr char kCorrupted[] = "File is corrupted.";
// What YM5!, YM6!, MIX1, YMT1 and YMT2 files carry after their magic.
constexpr char kCheckString[8] = {'L', 'e', 'O', 'n', 'A', 'r', 'D', '!'};

constexpr uint32_t magic(const char (&text)[5])
{
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
           uint8_t(text[3]);
}

char *duplicate_text(const char *text)
{
    size_t length = strlen(text);
    auto *copy = static_cast<char *>(alloc_vec(length + 1));
    if (copy)
        memcpy(copy, text, length + 1);
    return copy;
}

bool valid_player_rate(uint32_t rate) { return rate > 0 && rate <= YmSong::kOutputRate; }

}  // namespace

bool YmSong::fail(const char *error)
{
    last_error = error;
    return false;
}

void YmSong::start_load()
{
    stop();
    release();
    last_error = "";
}

bool YmSong::load_from_file(const char *path)
{
    start_load();
    FILE *file = fopen(path, "rb");
    if (!file)
        return fail("File not Found");
    long size = -1;
    if (fseek(file, 0, SEEK_END) == 0)
        size = ftell(file);
    if (size < 0 || size > long{kMaxImageBytes} || fseek(file, 0, SEEK_SET) != 0) {
        fclose(file);
        return fail(kCorrupted);
    }
    image = static_cast<uint8_t *>(alloc_vec(static_cast<size_t>(size)));
    if (!image) {
        fclose(file);
        return fail("MALLOC Error");
    }
    image_size = static_cast<uint32_t>(size);
    bool complete = fread(image, 1, image_size, file) == image_size;
    fclose(file);
    if (!complete) {
        release();
        return fail(kCorrupted);
    }
    return load_image();
}

bool YmSong::load_from_memory(const uint8_t *data, size_t size)
{
    start_load();
    if (size > kMaxImageBytes)
        return fail(kCorrupted);
    image = static_cast<uint8_t *>(alloc_vec(size));
    if (!image)
        return fail("MALLOC Error");
    if (size)
        memcpy(image, data, size);
    image_size = static_cast<uint32_t>(size);
    return load_image();
}

bool YmSong::load_image()
{
    if (!unpack_lha() || !decode()) {
        release();
        return false;
    }
    chip.clear();
    loaded = true;
    paused = false;
    return true;
}

// A level-0 LHA member packed with -lh5-: bytes 11 to 14 of the header are
// the unpacked size, byte 20 the header's level and byte 21 the length of
// the stored name; the packed data follows the name and a 16-bit CRC and
// runs to the end of the image. The packed-size field (bytes 7 to 10) is
// not read: real archives carry one that disagrees with what follows, in
// either direction. A stream that ends before the unpacked size is reached
// is a damaged file, which the depacker reports.
bool YmSong::unpack_lha()
{
    if (image_size < 7 || image[0] == 0 || memcmp(image + 2, "-lh5-", 5) != 0)
        return true;
    ByteReader header(image, image_size);
    header.skip(11);
    uint32_t unpacked_size = header.le32();
    header.skip(5);
    uint32_t level = header.u8();
    uint32_t name_length = header.u8();
    if (!header.ok())
        return fail(kCorrupted);
    if (level != 0)
        return fail("LHARC Header must be 0 !");
    uint64_t packed_start = 24 + uint64_t{name_length};
    if (packed_start > image_size || unpacked_size > kMaxImageBytes)
        return fail(kCorrupted);
    auto *unpacked = static_cast<uint8_t *>(alloc_vec(unpacked_size));
    if (!unpacked)
        return fail("MALLOC Failed !");
    void *workspace = alloc_vec(lh5::Decoder::kWorkspaceBytes);
    lh5::Result result =
        lh5::Decoder::unpack(image + packed_start, image_size - packed_start, unpacked, unpacked_size, workspace);
    free_vec(workspace);
    if (result != lh5::Result::Ok) {
        free_vec(unpacked);
        return fail(result == lh5::Result::Truncated ? kCorrupted : "LH5 Depacking Error !");
    }
    free_vec(image);
    image = unpacked;
    image_size = unpacked_size;
    return true;
}

bool YmSong::decode()
{
    if (image_size < 4)
        return fail(kCorrupted);
    uint32_t id = ByteReader(image, image_size).be32();
    switch (id) {
    case magic("YM2!"):
    case magic("YM3!"):
    case magic("YM3b"):
        return decode_register_dump(id);
    case magic("YM4!"):
        return fail("No more YM4! support. Use YM5! format.");
    case magic("YM5!"):
    case magic("YM6!"):
        return decode_ym5(id);
    case magic("MIX1"):
        return decode_mix();
    case magic("YMT1"):
    case magic("YMT2"):
        return decode_tracker(id);
    default:
        return fail("Unknow YM format !");
    }
}

// YM2!, YM3! and YM3b: 14 register-major bytes a frame after the magic; YM3b
// ends with its loop frame, little-endian.
bool YmSong::decode_register_dump(uint32_t id)
{
    bool has_loop = id == magic("YM3b");
    if (has_loop && image_size < 8)
        return fail(kCorrupted);
    frame_bytes = 14;
    frame_count = static_cast<int32_t>((image_size - 4) / frame_bytes);
    frames = image + 4;
    if (has_loop) {
        ByteReader tail(image + image_size - 4, 4);
        uint32_t loop_at = tail.le32();
        loop_frame = loop_at < uint32_t(frame_count) ? int32_t(loop_at) : 0;
    }
    song_kind = id == magic("YM2!") ? kKindYm2 : kKindYm3;
    chip.setClock(2000000);
    player_rate = 50;
    drum_count = 0;
    attributes = ATTR_INTERLEAVED | ATTR_SEEKABLE;
    if (id == magic("YM2!"))
        set_texts("", "Unkonwn", "Converted by Quirken.", "YM 2", "YM-Chip driver.");
    else
        set_texts("", "Unkonwn", "", has_loop ? "YM 3b (loop)" : "YM 3", "YM-Chip driver.");
    return deInterleave();
}

// The magic and the check string that YM5!, YM6!, MIX1, YMT1 and YMT2 files
// begin with; the reader is left after them.
bool YmSong::read_check_string(ByteReader &reader)
{
    reader.skip(4);
    const uint8_t *check = reader.bytes(sizeof kCheckString);
    if (!check)
        return fail(kCorrupted);
    if (memcmp(check, kCheckString, sizeof kCheckString) != 0)
        return fail("Not a valid YM format !");
    return true;
}

bool YmSong::decode_ym5(uint32_t id)
{
    ByteReader reader(image, image_size);
    if (!read_check_string(reader))
        return false;
    uint32_t count = reader.be32();
    uint32_t file_attributes = reader.be32();
    drum_count = reader.be16();
    uint32_t clock = reader.be32();
    player_rate = reader.be16();
    uint32_t loop_at = reader.be32();
    reader.skip(reader.be16());  // additional data
    if (!reader.ok() || !valid_player_rate(player_rate))
        return fail(kCorrupted);
    if (!read_digidrums(reader, file_attributes & ATTR_DRUM_4BIT) || !read_texts(reader))
        return false;
    frame_bytes = 16;
    frames = reader.bytes(uint64_t{count} * frame_bytes);
    if (!frames)
        return fail(kCorrupted);
    frame_count = static_cast<int32_t>(count);
    loop_frame = loop_at < count ? int32_t(loop_at) : 0;
    chip.setClock(clock);
    song_kind = id == magic("YM5!") ? kKindYm5 : kKindYm6;
    // The frame data is register-major only when the file says so.
    attributes = (file_attributes & ATTR_INTERLEAVED) | ATTR_SEEKABLE;
    set_texts(nullptr, nullptr, nullptr, song_kind == kKindYm5 ? "YM 5" : "YM 6", "YM-Chip driver.");
    return deInterleave();
}

// The array of drum_count empty drums (none when the count is 0).
bool YmSong::allocate_drums()
{
    if (drum_count == 0)
        return true;
    drums = static_cast<YmDigidrum *>(alloc_vec(sizeof(YmDigidrum) * drum_count, true));
    if (!drums) {
        drum_count = 0;
        return fail("MALLOC Error");
    }
    return true;
}

// Drum i takes a copy of `size` bytes; a size of 0 leaves it without a buffer.
bool YmSong::store_drum(uint32_t i, const uint8_t *bytes, uint32_t size, uint32_t loop_length)
{
    if (size == 0)
        return true;
    YmDigidrum &drum = drums[i];
    drum.data = static_cast<uint8_t *>(alloc_vec(size));
    if (!drum.data)
        return fail("MALLOC Error");
    memcpy(drum.data, bytes, size);
    drum.size = size;
    drum.loop_length = loop_length;
    return true;
}

// drum_count digidrums, each a 32-bit size and its bytes.
bool YmSong::read_digidrums(ByteReader &reader, bool four_bit)
{
    if (!allocate_drums())
        return false;
    for (uint32_t i = 0; i < drum_count; ++i) {
        uint32_t size = reader.be32();
        const uint8_t *bytes = reader.bytes(size);
        if (!reader.ok())
            return fail(kCorrupted);
        if (!store_drum(i, bytes, size, size))
            return false;
        // 4-bit drums are chip volumes: each becomes its level, 8 bits deep.
        for (uint32_t k = 0; four_bit && k < size; ++k)
            drums[i].data[k] = static_cast<uint8_t>(YmChip::kLevels[drums[i].data[k] & 15] >> 7);
    }
    return true;
}

// Name, author and comment, each NUL-terminated inside the image.
bool YmSong::read_texts(ByteReader &reader)
{
    const char *texts[3];
    for (const char *&text : texts)
        text = reader.text();
    if (!reader.ok())
        return fail(kCorrupted);
    name = duplicate_text(texts[0]);
    author = duplicate_text(texts[1]);
    comment = duplicate_text(texts[2]);
    return true;
}

// Null leaves that text as it is.
void YmSong::set_texts(const char *new_name, const char *new_author, const char *new_comment, const char *type,
                       const char *player)
{
    if (new_name)
        name = duplicate_text(new_name);
    if (new_author)
        author = duplicate_text(new_author);
    if (new_comment)
        comment = duplicate_text(new_comment);
    type_text = duplicate_text(type);
    player_text = duplicate_text(player);
}

bool YmSong::decode_mix()
{
    ByteReader reader(image, image_size);
    if (!read_check_string(reader))
        return false;
    uint32_t file_attributes = reader.be32();
    uint32_t sample_size = reader.be32();
    uint32_t block_count = reader.be32();
    const uint8_t *table = reader.bytes(uint64_t{block_count} * 12);
    if (!table)
        return fail(kCorrupted);
    if (!read_texts(reader))
        return false;
    const uint8_t *samples = reader.bytes(sample_size);
    if (!samples)
        return fail(kCorrupted);

    mix.blocks = static_cast<YmMixBlock *>(alloc_vec(sizeof(YmMixBlock) * block_count));
    if (!mix.blocks)
        return fail("MALLOC Error");
    mix.block_count = block_count;
    ByteReader blocks(table, uint64_t{block_count} * 12);
    for (uint32_t i = 0; i < block_count; ++i) {
        YmMixBlock &block = mix.blocks[i];
        block.sample_start = blocks.be32();
        block.sample_length = blocks.be32();
        block.repeat_count = blocks.be16();
        block.replay_frequency = blocks.be16();
        if (uint64_t{block.sample_start} + block.sample_length > sample_size)
            return fail(kCorrupted);
    }
    mix.samples = static_cast<int8_t *>(alloc_vec(sample_size));
    if (!mix.samples)
        return fail("MALLOC Error");
    // Unsigned samples are centred on 128.
    uint8_t bias = file_attributes & 1 ? 0 : 128;
    for (uint32_t i = 0; i < sample_size; ++i)
        mix.samples[i] = static_cast<int8_t>(samples[i] - bias);

    attributes = ATTR_SIGNED_DRUMS;
    song_kind = kKindMix;
    mix.block = -1;
    set_texts(nullptr, nullptr, nullptr, "MIX1", "Digi-Mix driver.");
    return true;
}

bool YmSong::decode_tracker(uint32_t id)
{
    bool ymt2 = id == magic("YMT2");
    ByteReader reader(image, image_size);
    if (!read_check_string(reader))
        return false;
    tracker.voice_count = reader.be16();
    player_rate = reader.be16();
    uint32_t count = reader.be32();
    uint32_t loop_at = reader.be32();
    drum_count = reader.be16();
    uint32_t file_attributes = reader.be32();
    if (!reader.ok() || tracker.voice_count < 1 || tracker.voice_count > kTrackerMaxVoices ||
        !valid_player_rate(player_rate))
        return fail(kCorrupted);
    if (!read_texts(reader))
        return false;

    if (!allocate_drums())
        return false;
    for (uint32_t i = 0; i < drum_count; ++i) {
        uint32_t size = reader.be16();
        uint32_t loop_length = size;
        if (ymt2) {
            loop_length = reader.be16();
            reader.skip(2);
        }
        const uint8_t *bytes = reader.bytes(size);
        if (!reader.ok())
            return fail(kCorrupted);
        if (!store_drum(i, bytes, size, loop_length < size ? loop_length : size))
            return false;
    }

    frame_bytes = tracker.voice_count * 4;
    frames = reader.bytes(uint64_t{count} * frame_bytes);
    if (!frames)
        return fail(kCorrupted);
    frame_count = static_cast<int32_t>(count);
    loop_frame = loop_at < count ? int32_t(loop_at) : 0;
    tracker.freq_shift = ymt2 ? file_attributes >> 28 : 0;
    attributes = ymt2 ? file_attributes & 0x0FFFFFFF : file_attributes;
    song_kind = kKindTracker;
    chip.setClock(2000000);
    set_texts(nullptr, nullptr, nullptr, ymt2 ? "YM-T2" : "YM-T1", "Universal Tracker");
    if (!tracker_init())
        return false;
    attributes |= ATTR_SEEKABLE;
    return true;
}

// Register-major frame data (all frames' byte 0, then all frames' byte 1...)
// becomes frame-major in a buffer of its own, which replaces the image.
bool YmSong::deInterleave()
{
    if (!(attributes & ATTR_INTERLEAVED))
        return true;
    size_t count = static_cast<size_t>(frame_count);
    size_t size = count * frame_bytes;
    auto *frame_major = static_cast<uint8_t *>(alloc_vec(size));
    if (!frame_major)
        return fail("Malloc error in deInterleave()\n");
    for (size_t k = 0; k < frame_bytes; ++k) {
        const uint8_t *column = frames + k * count;
        for (size_t j = 0; j < count; ++j)
            frame_major[j * frame_bytes + k] = column[j];
    }
    free_vec(image);
    image = frame_major;
    image_size = static_cast<uint32_t>(size);
    frames = frame_major;
    attributes &= ~uint32_t{ATTR_INTERLEAVED};
    return true;
}

}  // namespace zb::ym
