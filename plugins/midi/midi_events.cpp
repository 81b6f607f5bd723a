#include "midi_events.h"

#include "bytes/byte_reader.h"

namespace zb::midi {

namespace {

// A variable-length quantity: at most four bytes of seven bits.
bool read_vlq(bytes::ByteReader &reader, uint32_t &value)
{
    value = 0;
    for (int i = 0; i < 4; ++i) {
        uint32_t byte = reader.u8();
        value = value << 7 | (byte & 0x7F);
        if (!(byte & 0x80))
            return reader.ok();
    }
    return false;
}

// Data bytes that follow a channel message's status byte.
size_t channel_data_bytes(uint32_t status) { return (status & 0xE0) == 0xC0 ? 1 : 2; }

}  // namespace

void walk_meta_events(const uint8_t *body, size_t size, const std::function<bool(const MetaEvent &)> &visit)
{
    bytes::ByteReader track(body, size);
    uint32_t running_status = 0;
    // Every event takes at least one byte, so the walk ends.
    while (track.remaining() > 0) {
        uint32_t delta;
        if (!read_vlq(track, delta))
            return;
        uint32_t status = track.u8();
        if (status < 0x80) {
            // A data byte: the running status applies, and this byte is its
            // first data byte.
            if (!running_status)
                return;
            track.skip(channel_data_bytes(running_status) - 1);
        } else if (status < 0xF0) {
            running_status = status;
            track.skip(channel_data_bytes(status));
        } else if (status == 0xF0 || status == 0xF7) {
            running_status = 0;
            uint32_t length;
            if (!read_vlq(track, length))
                return;
            track.skip(length);
        } else if (status == 0xFF) {
            running_status = 0;
            MetaEvent meta;
            meta.type_offset = track.position();
            meta.type = track.u8();
            if (!read_vlq(track, meta.length))
                return;
            meta.data = track.bytes(meta.length);
            if (!meta.data || !visit(meta))
                return;
        } else {
            return;  // a system message has no place in a file
        }
        if (!track.ok())
            return;
    }
}

}  // namespace zb::midi
