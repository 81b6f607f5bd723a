// IFF 8SVX: a FORM of chunks with big-endian sizes, odd chunks padded to an
// even length. VHDR gives the rate and the packing, CHAN the channels, BODY
// the signed 8-bit samples (stereo: all of the left channel, then all of the
// right one, each packed on its own).
#include "svx_sound.h"

#include <cstring>

#include "bytes/byte_reader.h"
#include "internal.h"

namespace zb::platform {
namespace {

constexpr uint32_t kVoiceHeaderBytes = 20;
constexpr uint32_t kMaxTextBytes = 4096;
enum : uint8_t { kPlain = 0, kFibonacciDelta = 1 };

// The deltas of the 4-bit Fibonacci-delta codes (the 8SVX standard).
constexpr int8_t kFibonacciDeltas[16] = {-34, -21, -13, -8, -5, -3, -2, -1, 0, 1, 2, 3, 5, 8, 13, 21};

struct Chunks {
    const uint8_t *vhdr = nullptr;
    const uint8_t *body = nullptr;
    uint32_t body_size = 0;
    const uint8_t *texts[3] = {};  // NAME, AUTH, ANNO
    uint32_t text_sizes[3] = {};
    uint32_t chan = 0;
};

// Walks the chunks of the form; false when a size runs past the form or a
// required chunk is missing or short.
bool walk(const uint8_t *image, size_t size, Chunks &chunks)
{
    bytes::ByteReader file(image, size);
    if (file.be32() != ZB_MAKE_ID('F', 'O', 'R', 'M'))
        return false;
    uint32_t form_size = file.be32();
    if (!file.ok() || form_size < 4 || form_size > file.remaining())
        return false;
    bytes::ByteReader form(file.bytes(form_size), form_size);
    if (form.be32() != ZB_MAKE_ID('8', 'S', 'V', 'X'))
        return false;
    while (form.remaining() >= 8) {
        uint32_t id = form.be32();
        uint32_t chunk_size = form.be32();
        const uint8_t *data = form.bytes(chunk_size);
        if (!data)
            return false;
        if (chunk_size & 1)
            form.skip(1);  // a pad byte the last chunk may lack
        switch (id) {
        case ZB_MAKE_ID('V', 'H', 'D', 'R'):
            if (chunk_size < kVoiceHeaderBytes)
                return false;
            chunks.vhdr = data;
            break;
        case ZB_MAKE_ID('C', 'H', 'A', 'N'):
            if (chunk_size >= 4)
                chunks.chan = bytes::ByteReader(data, 4).be32();
            break;
        case ZB_MAKE_ID('N', 'A', 'M', 'E'):
        case ZB_MAKE_ID('A', 'U', 'T', 'H'):
        case ZB_MAKE_ID('A', 'N', 'N', 'O'): {
            int index = id == ZB_MAKE_ID('N', 'A', 'M', 'E') ? 0 : id == ZB_MAKE_ID('A', 'U', 'T', 'H') ? 1 : 2;
            chunks.texts[index] = data;
            chunks.text_sizes[index] = chunk_size;
            break;
        }
        case ZB_MAKE_ID('B', 'O', 'D', 'Y'):
            chunks.body = data;
            chunks.body_size = chunk_size;
            break;
        }
        if (chunks.body && chunks.vhdr)
            break;  // what follows the body changes nothing
    }
    return chunks.vhdr && chunks.body;
}

VoiceHeader read_voice_header(const uint8_t *vhdr)
{
    bytes::ByteReader r(vhdr, kVoiceHeaderBytes);
    VoiceHeader voice{};
    voice.vh_OneShotHiSamples = r.be32();
    voice.vh_RepeatHiSamples = r.be32();
    voice.vh_SamplesPerHiCycle = r.be32();
    voice.vh_SamplesPerSec = static_cast<uint16_t>(r.be16());
    voice.vh_Octaves = static_cast<uint8_t>(r.u8());
    voice.vh_Compression = static_cast<uint8_t>(r.u8());
    voice.vh_Volume = r.be32();
    return voice;
}

// A copy of a text chunk up to its first NUL, or NULL for none.
char *copy_text(const uint8_t *data, uint32_t size)
{
    if (!data)
        return nullptr;
    size_t length = strnlen(reinterpret_cast<const char *>(data), size < kMaxTextBytes ? size : kMaxTextBytes);
    auto *text = static_cast<char *>(alloc_vec(static_cast<uint32_t>(length) + 1, MEMF_ANY));
    if (text) {
        memcpy(text, data, length);
        text[length] = '\0';
    }
    return text;
}

// Samples a channel's bytes give: as many as bytes when plain; two per byte
// after the two leading bytes (a pad and the start value) when packed.
uint32_t unpacked_length(uint32_t packed_bytes, uint8_t compression)
{
    if (compression == kPlain)
        return packed_bytes;
    return packed_bytes < 2 ? 0 : (packed_bytes - 2) * 2;
}

void unpack(const uint8_t *packed, uint32_t packed_bytes, uint8_t compression, int8_t *out, uint32_t count)
{
    if (compression == kPlain) {
        memcpy(out, packed, count);
        return;
    }
    int value = static_cast<int8_t>(packed[1]);
    for (uint32_t i = 0; i < count && 2 + i / 2 < packed_bytes; ++i) {
        uint8_t code = packed[2 + i / 2];
        code = i & 1 ? code & 0x0F : code >> 4;
        value = static_cast<int8_t>(value + kFibonacciDeltas[code]);
        out[i] = static_cast<int8_t>(value);
    }
}

int8_t *unpack_channel(const uint8_t *packed, uint32_t packed_bytes, uint8_t compression, uint32_t count)
{
    auto *samples = static_cast<int8_t *>(alloc_vec(count ? count : 1, MEMF_ANY));
    if (samples)
        unpack(packed, packed_bytes, compression, samples, count);
    return samples;
}

}  // namespace

bool is_8svx(const uint8_t *bytes, size_t size)
{
    return size >= 12 && memcmp(bytes, "FORM", 4) == 0 && memcmp(bytes + 8, "8SVX", 4) == 0;
}

DTObject *new_8svx_object(const uint8_t *image, size_t size)
{
    Chunks chunks;
    if (!image || !walk(image, size, chunks))
        return nullptr;
    VoiceHeader voice = read_voice_header(chunks.vhdr);
    if (voice.vh_Compression != kPlain && voice.vh_Compression != kFibonacciDelta)
        return nullptr;

    bool stereo = chunks.chan == kChanStereo;
    // A stereo body holds the left half, then the right; a lone last byte
    // belongs to neither.
    uint32_t channel_bytes = stereo ? chunks.body_size / 2 : chunks.body_size;
    uint32_t length = unpacked_length(channel_bytes, voice.vh_Compression);
    // More than one octave: the first (highest) one is the sound.
    uint64_t first_octave = uint64_t{voice.vh_OneShotHiSamples} + voice.vh_RepeatHiSamples;
    if (voice.vh_Octaves > 1 && first_octave > 0 && first_octave < length)
        length = static_cast<uint32_t>(first_octave);

    auto *object = static_cast<DTObject *>(alloc_vec(sizeof(DTObject), MEMF_CLEAR));
    if (!object)
        return nullptr;
    object->voice = voice;
    object->length = length;
    object->channels = chunks.chan;
    object->left = unpack_channel(chunks.body, channel_bytes, voice.vh_Compression, length);
    bool complete = object->left != nullptr;
    if (complete && stereo) {
        object->right = unpack_channel(chunks.body + channel_bytes, channel_bytes, voice.vh_Compression, length);
        complete = object->right != nullptr;
    }
    for (int i = 0; i < 3 && complete; ++i) {
        char *text = copy_text(chunks.texts[i], chunks.text_sizes[i]);
        complete = text || !chunks.texts[i];
        (i == 0 ? object->name : i == 1 ? object->author : object->annotation) = text;
    }
    if (!complete) {
        dispose_8svx_object(object);
        return nullptr;
    }
    if (voice.vh_SamplesPerSec == 0) {
        object->period = {0xFFFFFFFFu, 0};
    } else {
        uint32_t rate = voice.vh_SamplesPerSec;
        object->period.Seconds = length / rate;
        object->period.Microseconds = static_cast<uint32_t>(uint64_t{length % rate} * 1000000 / rate);
    }
    return object;
}

void dispose_8svx_object(DTObject *object)
{
    if (!object)
        return;
    free_vec(object->name);
    free_vec(object->author);
    free_vec(object->annotation);
    free_vec(object->left);
    free_vec(object->right);
    free_vec(object);
}

}  // namespace zb::platform
