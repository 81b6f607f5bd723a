#include "ra_container.h"

#include <algorithm>
#include <cstring>

#include "bytes/byte_reader.h"

namespace zb::ra {
namespace {

constexpr uint8_t kRaMagic[4] = {'.', 'r', 'a', 0xFD};
constexpr uint32_t kChunkHeaderBytes = 10;
constexpr uint32_t kRmfFixedBytes = 18;  // id, size, object version, file version, header count
constexpr uint32_t kDataExtraBytes = 8;  // packet count, next data header
constexpr uint32_t kPacketHeaderBytes = 12;
constexpr uint32_t kBareV3Rate = 8000;
constexpr uint32_t kV4FixedBytes = 22;  // up to and with the header size at 18

Codec codec_of(const uint8_t *fourcc)
{
    if (memcmp(fourcc, "28_8", 4) == 0)
        return Codec::Ra288;
    if (memcmp(fourcc, "dnet", 4) == 0)
        return Codec::Dnet;
    if (memcmp(fourcc, "lpcJ", 4) == 0)
        return Codec::Ra144;
    return Codec::None;
}

// The "MDPR" chunk of `size` bytes: its stream number and its type-specific
// data taken as a RealAudio stream header. Every length inside is checked
// against the chunk.
StreamHeader parse_media_properties(const uint8_t *chunk, uint32_t size, uint16_t &stream)
{
    bytes::ByteReader r(chunk, size);
    r.skip(kChunkHeaderBytes);
    uint32_t number = r.be16();
    r.skip(28);      // bit rates, packet sizes, start time, preroll, duration
    r.skip(r.u8());  // stream name
    r.skip(r.u8());  // MIME type
    uint32_t specific_length = r.be32();
    if (!r.ok())
        return {};
    stream = static_cast<uint16_t>(number);
    size_t length = std::min<size_t>(specific_length, r.remaining());
    return parse_stream_header(r.bytes(length), length);
}

// A header of a codec that is not played, naming it by its FourCC.
StreamHeader unplayed(const uint8_t *fourcc)
{
    StreamHeader header;
    memcpy(header.unplayed_fourcc, fourcc, 4);
    return header;
}

}  // namespace

StreamHeader parse_stream_header(const uint8_t *header, size_t length)
{
    bytes::ByteReader r(header, length);
    const uint8_t *magic = r.bytes(4);
    uint32_t version = r.be16() & 0xFF;
    if (!r.ok() || memcmp(magic, kRaMagic, 4) != 0)
        return {};
    StreamHeader stream;
    if (version == 3) {
        r.skip(2);  // header length
        stream.channels = r.be16();
        stream.frame_size = r.be32();
        stream.rate = kBareV3Rate;
        stream.codec = Codec::Ra144;
    } else if (version == 4) {
        r.skip(18);  // ".ra4", sizes, version, header size, flavour
        stream.frame_size = r.be32();
        r.skip(20);
        stream.rate = r.be16();
        r.skip(4);
        stream.channels = r.be16();
        r.skip(r.u8());  // interleaver id
        r.skip(1);       // FourCC length
        const uint8_t *fourcc = r.bytes(4);
        stream.codec = fourcc ? codec_of(fourcc) : Codec::None;
        if (fourcc && stream.codec == Codec::None)
            return unplayed(fourcc);
    } else if (version == 5) {
        // Not played; the FourCC of a codec of no version it plays (at 66,
        // behind a 4-byte interleaver id) says what the file holds.
        r.skip(60);
        if (const uint8_t *fourcc = r.bytes(4); fourcc && codec_of(fourcc) == Codec::None)
            return unplayed(fourcc);
    }
    return r.ok() && stream.codec != Codec::None ? stream : StreamHeader{};
}

bool ContainerReader::read_exactly(void *buffer, uint32_t length)
{
    return length == 0 ||
           source_.read(source_.handle, buffer, static_cast<int32_t>(length)) == static_cast<int32_t>(length);
}

StreamHeader ContainerReader::read_header(uint8_t *scratch)
{
    if (!read_exactly(scratch, 8) || scratch[0] != '.')
        return {};
    if (memcmp(scratch + 1, "RMF", 3) == 0)
        return read_realmedia(scratch);
    if (memcmp(scratch, kRaMagic, 4) == 0)
        return read_bare(scratch);
    return {};
}

StreamHeader ContainerReader::read_realmedia(uint8_t *scratch)
{
    realmedia_ = true;
    uint32_t size = bytes::load_be32(scratch + 4);
    if (size < kRmfFixedBytes || size > kHeaderBufferBytes || !read_exactly(scratch + 8, size - 8))
        return {};
    int32_t header_count = static_cast<int32_t>(bytes::load_be32(scratch + 14));
    if (bytes::load_be16(scratch + 8) != 0 || header_count <= 0)
        return {};

    StreamHeader chosen, unplayed;
    for (int32_t h = 0; h < header_count; ++h) {
        if (!read_exactly(scratch, kChunkHeaderBytes))
            return {};
        uint32_t chunk_size = bytes::load_be32(scratch + 4);
        if (chunk_size < kChunkHeaderBytes)
            return {};
        if (memcmp(scratch, "DATA", 4) == 0) {
            if (chosen.codec == Codec::None)
                return unplayed;
            if (!read_exactly(scratch + kChunkHeaderBytes, kDataExtraBytes))
                return {};
            packets_left_ = bytes::load_be32(scratch + kChunkHeaderBytes);
            return chosen;
        }
        uint32_t body = chunk_size - kChunkHeaderBytes;
        if (chunk_size > kHeaderBufferBytes) {
            // Too big to be examined: passed over in pieces.
            while (body > 0) {
                uint32_t piece = std::min(body, kHeaderBufferBytes - kChunkHeaderBytes);
                if (!read_exactly(scratch + kChunkHeaderBytes, piece))
                    return {};
                body -= piece;
            }
            continue;
        }
        if (!read_exactly(scratch + kChunkHeaderBytes, body))
            return {};
        if (memcmp(scratch, "MDPR", 4) == 0 && chosen.codec == Codec::None) {
            if (bytes::load_be16(scratch + 8) != 0)
                return {};
            chosen = parse_media_properties(scratch, chunk_size, stream_);
            if (chosen.codec == Codec::None && !unplayed.unplayed_fourcc[0])
                unplayed = chosen;
        }
    }
    return unplayed;  // no "DATA" within the header count
}

StreamHeader ContainerReader::read_bare(uint8_t *scratch)
{
    uint64_t length;
    switch (scratch[5]) {
    case 3:
        // The header length at 6: a header of 256 bytes or more is refused.
        if (scratch[6] != 0)
            return {};
        length = 8 + uint64_t{scratch[7]};
        break;
    case 4:
        // The header size at 18 counts from byte 16.
        if (!read_exactly(scratch + 8, kV4FixedBytes - 8))
            return {};
        length = 16 + uint64_t{bytes::load_be32(scratch + 18)};
        if (length < kV4FixedBytes || length > kHeaderBufferBytes)
            return {};
        break;
    default:
        return {};
    }
    uint32_t have = scratch[5] == 3 ? 8 : kV4FixedBytes;
    if (!read_exactly(scratch + have, static_cast<uint32_t>(length) - have))
        return {};
    return parse_stream_header(scratch, static_cast<size_t>(length));
}

uint32_t ContainerReader::read_packets(uint8_t *buffer, uint32_t size)
{
    uint32_t n = 0;
    if (!ended_) {
        if (realmedia_) {
            n = read_packet_data(buffer, size);
        } else {
            int32_t got = source_.read(source_.handle, buffer, static_cast<int32_t>(size));
            n = got > 0 ? static_cast<uint32_t>(got) : 0;
            ended_ = n < size;
        }
    }
    memset(buffer + n, 0, size - n);
    return n;
}

uint32_t ContainerReader::read_packet_data(uint8_t *buffer, uint32_t size)
{
    uint32_t total = 0;
    while (total < size) {
        if (pending_payload_ == kNoPacket) {
            if (packets_left_ == 0)
                break;
            // The packet header goes to its own array, never into the slice.
            uint8_t header[kPacketHeaderBytes];
            if (!read_exactly(header, kPacketHeaderBytes) || bytes::load_be16(header) != 0 ||
                bytes::load_be16(header + 2) < kPacketHeaderBytes) {
                ended_ = true;
                break;
            }
            --packets_left_;
            uint32_t payload = bytes::load_be16(header + 2) - kPacketHeaderBytes;
            if (bytes::load_be16(header + 4) != stream_ || payload > size) {
                // Another stream's packet, or one no slice can hold: passed
                // over in pieces through the free part of the slice.
                if (!skip(buffer + total, size - total, payload))
                    break;
                continue;
            }
            pending_payload_ = payload;
        }
        // A packet that does not fit the rest of the slice starts the next.
        if (pending_payload_ > size - total)
            break;
        if (!read_exactly(buffer + total, pending_payload_)) {
            ended_ = true;
            break;
        }
        total += pending_payload_;
        pending_payload_ = kNoPacket;
    }
    return total;
}

bool ContainerReader::skip(uint8_t *room, uint32_t room_size, uint32_t length)
{
    while (length > 0) {
        uint32_t piece = std::min(length, room_size);
        if (!read_exactly(room, piece)) {
            ended_ = true;
            return false;
        }
        length -= piece;
    }
    return true;
}

}  // namespace zb::ra
