// The RealAudio and RealMedia container reader: the header up to the first
// data byte or packet, then the codec data of one stream, slice by slice.
// It reads through a callback and knows nothing of the player's block.
#ifndef PLUGINS_RA_RA_CONTAINER_H
#define PLUGINS_RA_RA_CONTAINER_H

#include <cstddef>
#include <cstdint>

namespace zb::ra {

// Reads up to `length` bytes; the count read, 0 or less at the end or on an
// error.
using ReadFn = int32_t (*)(void *handle, void *buffer, int32_t length);

struct Source {
    void *handle;
    ReadFn read;
};

enum class Codec : int32_t { None = 0, Ra144 = 1, Ra288 = 2, Dnet = 3 };

// What a RealAudio stream header says about the stream.
struct StreamHeader {
    Codec codec = Codec::None;
    uint32_t rate = 0;
    uint32_t channels = 0;
    uint32_t frame_size = 0;  // bytes of one codec frame in the file
    // With Codec None: the FourCC of a version-4 header whose codec is none
    // of the three, for the plug-in to name; "" otherwise.
    char unplayed_fourcc[5] = {};
};

// The scratch buffer read_header needs, and the largest header chunk it
// reads whole.
constexpr uint32_t kHeaderBufferBytes = 2736;

// Parses a RealAudio stream header of `length` bytes (a bare file's header,
// or a RealMedia stream's type-specific data). Version 3 is 14.4 at 8000 Hz;
// version 4 is 14.4 ("lpcJ"), 28.8 ("28_8") or AC-3 ("dnet") by its FourCC. Codec None when the header is not
// playable (with the FourCC of another codec) or its fields lie beyond `length`.
StreamHeader parse_stream_header(const uint8_t *header, size_t length);

class ContainerReader {
public:
    ContainerReader() = default;
    explicit ContainerReader(Source source) : source_(source) {}

    // Reads the header with `scratch` (kHeaderBufferBytes) and leaves the
    // file at the first data byte (bare RealAudio) or the first packet
    // (RealMedia). Codec None when there is nothing playable: a file that is
    // neither, ends inside its header, has no "DATA" chunk or no stream this
    // reader plays (with the FourCC of the first stream of another codec).
    StreamHeader read_header(uint8_t *scratch);

    // Fills `buffer` with up to `size` bytes of the stream's codec data,
    // zeroes the rest, and returns the bytes filled; 0 at the end of the
    // data. RealMedia: packets are never split. Other streams' packets, and
    // packets bigger than a whole slice, are dropped; a packet too big for
    // the rest of the slice starts the next one. A bad or cut packet ends
    // the stream after the slice that holds the packets before it.
    uint32_t read_packets(uint8_t *buffer, uint32_t size);

    bool realmedia() const { return realmedia_; }
    uint16_t stream() const { return stream_; }
    uint32_t packets_left() const { return packets_left_; }

private:
    bool read_exactly(void *buffer, uint32_t length);
    StreamHeader read_realmedia(uint8_t *scratch);
    StreamHeader read_bare(uint8_t *scratch);
    uint32_t read_packet_data(uint8_t *buffer, uint32_t size);
    // Reads and drops `length` bytes through `room`.
    bool skip(uint8_t *room, uint32_t room_size, uint32_t length);

    static constexpr uint32_t kNoPacket = UINT32_MAX;

    Source source_{};
    bool realmedia_ = false;
    bool ended_ = false;
    uint16_t stream_ = 0;
    uint32_t packets_left_ = 0;
    uint32_t pending_payload_ = kNoPacket;  // of a packet whose header is read
};

}  // namespace zb::ra

#endif
