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

// `count` data bytes, each below 0x80.
bool read_data_bytes(bytes::ByteReader &reader, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (reader.u8() >= 0x80)
            return false;
    return reader.ok();
}

// Reads the event after the delta time into `event`; false when it does not
// parse whole.
bool read_event(bytes::ByteReader &track, uint32_t &running_status, Event &event)
{
    uint32_t status = track.u8();
    if (!track.ok())
        return false;
    if (status < 0x80) {
        // A data byte: the running status applies, and this byte is its
        // first data byte.
        event.kind = Event::Kind::Channel;
        return running_status != 0 && read_data_bytes(track, channel_data_bytes(running_status) - 1);
    }
    if (status < 0xF0) {
        event.kind = Event::Kind::Channel;
        running_status = status;
        return read_data_bytes(track, channel_data_bytes(status));
    }
    if (status == 0xF0 || status == 0xF7) {
        event.kind = Event::Kind::SystemExclusive;
        running_status = 0;
        uint32_t length;
        return read_vlq(track, length) && track.skip(length);
    }
    if (status == 0xFF) {
        event.kind = Event::Kind::Meta;
        event.type_offset = track.position();
        event.meta_type = track.u8();
        if (!track.ok() || event.meta_type >= 0x80 || !read_vlq(track, event.length))
            return false;
        event.data = track.bytes(event.length);
        return event.data && (event.meta_type != kMetaEndOfTrack || event.length == 0);
    }
    return false;  // a system common or real-time message
}

}  // namespace

void walk_events(const uint8_t *body, size_t size, const std::function<bool(const Event &)> &visit)
{
    bytes::ByteReader track(body, size);
    uint32_t running_status = 0;
    // Every event takes at least two bytes, so the walk ends.
    while (track.remaining() > 0) {
        Event event{};
        event.start = track.position();
        uint32_t delta;
        if (!read_vlq(track, delta) || !read_event(track, running_status, event))
            return;
        event.end = track.position();
        if (!visit(event))
            return;
        if (event.kind == Event::Kind::Meta && event.meta_type == kMetaEndOfTrack)
            return;
    }
}

void walk_meta_events(const uint8_t *body, size_t size, const std::function<bool(const Event &)> &visit)
{
    walk_events(body, size, [&visit](const Event &event) { return event.kind != Event::Kind::Meta || visit(event); });
}

}  // namespace zb::midi
