// The TFC interpreter: six channels of byte codes, each ticked in turn.
#include "bytes/byte_reader.h"
#include "tfm_player.h"

namespace zb::tfm {
namespace {

using zb::bytes::ByteReader;

constexpr uint8_t kLoopMark = 0x7E;
constexpr uint8_t kLoop = 0x7F;
constexpr uint8_t kLongReference = 0xBF;
constexpr uint8_t kShortReference = 0xFF;
constexpr uint8_t kRepeat = 0xD0;

// A reader from `offset` to the end of the image (failed when past it).
ByteReader reader_at(const tfc_player *tfc, int64_t offset)
{
    if (offset < 0 || offset > tfc->size)
        return ByteReader(tfc->data, 0);  // every read fails
    return ByteReader(tfc->data + offset, tfc->size - static_cast<uint32_t>(offset));
}

struct Channel {
    tfc_player *tfc;
    tfc_channel &state;
    uint32_t chip;  // 0 for channels 0-2, 1 for 3-5
    uint32_t c;     // the channel within its chip
    uint8_t key;    // its key register value

    void write(uint32_t reg, uint8_t value) const { tfm_write(tfc->player, chip, reg, value); }

    void write_frequency() const
    {
        write(0xA4 + c, static_cast<uint8_t>(state.freq >> 8));
        write(0xA0 + c, static_cast<uint8_t>(state.freq & 0xFF));
    }

    // The event whose code is at `at`. Returns the offset after its payload,
    // or -1 (and writes nothing) when it is not wholly in the image.
    int64_t run_event(int64_t at) const
    {
        ByteReader event = reader_at(tfc, at);
        uint32_t e = event.u8();
        uint32_t pairs = (e >> 1) & 0x1F;
        const uint8_t *payload = event.bytes(((e & 1) ? 2 : 0) + 2 * pairs);
        if (!payload)
            return -1;
        if (e & 0xC0)
            write(0x28, key);  // all four operators off
        if (e & 1) {
            state.freq = static_cast<uint16_t>(payload[0] << 8 | payload[1]);
            write_frequency();
            payload += 2;
        }
        for (uint32_t i = 0; i < pairs; ++i)
            write(payload[2 * i], payload[2 * i + 1]);
        if (e & 0x80)
            write(0x28, key | 0xF0);  // all four on
        return at + static_cast<int64_t>(event.position());
    }

    // One tick of byte codes. False when the channel has to stop.
    bool read_codes()
    {
        for (int read_ons = 0;;) {
            ByteReader codes = reader_at(tfc, state.pos);
            uint8_t op = static_cast<uint8_t>(codes.u8());
            if (!codes.ok())
                return false;
            uint16_t pos = static_cast<uint16_t>(state.pos + 1);
            if (op == kLoopMark || op == kLoop || op == kRepeat) {
                if (++read_ons > kTfcMaxReadOns)
                    return false;
            }
            switch (op) {
            case kLoopMark:
                state.loop_pos = pos;
                state.pos = pos;
                continue;
            case kLoop:
                state.pos = state.loop_pos;
                continue;
            case kRepeat: {
                uint32_t count = codes.u8();
                uint32_t offset = codes.be16();
                if (!codes.ok())
                    return false;
                state.return_pos = static_cast<uint16_t>(pos + 3);
                state.pos = static_cast<uint16_t>(pos + 3 + offset);
                state.repeat = static_cast<uint16_t>(count);
                continue;
            }
            case kLongReference: {
                auto delta = static_cast<int16_t>(codes.be16());
                if (!codes.ok())
                    return false;
                state.pos = static_cast<uint16_t>(pos + 2);
                return run_event(int64_t{pos} + 2 + delta) >= 0;  // pos stays after the reference
            }
            case kShortReference: {
                uint32_t back = codes.u8();
                if (!codes.ok())
                    return false;
                state.pos = static_cast<uint16_t>(pos + 1);
                return run_event(int64_t{pos} + 1 + back - 256) >= 0;
            }
            default:
                break;
            }
            if (op >= 0xC0 && op <= 0xDF) {  // frequency step: op - 0xD0 on the low byte
                state.freq = static_cast<uint16_t>((state.freq & 0xFF00) | ((state.freq + op + 0x30) & 0xFF));
                write_frequency();
                state.pos = pos;
                return true;
            }
            if (op >= 0xE0) {  // delay: 255 - op idle ticks
                state.wait = op;
                state.pos = pos;
                return true;
            }
            int64_t end = run_event(state.pos);
            if (end < 0)
                return false;
            state.pos = static_cast<uint16_t>(end);
            return true;
        }
    }

    void tick()
    {
        if (state.stopped)
            return;
        if (state.wait < 255) {
            ++state.wait;
            return;
        }
        if (state.repeat && --state.repeat == 0)
            state.pos = state.return_pos;
        // A channel that ran outside the image or round a loop of read-on
        // codes stops for good; its chip keeps its state.
        if (!read_codes())
            state.stopped = true;
    }
};

}  // namespace

void tfc_init(tfc_player *tfc, tfm_player *player, const uint8_t *data, uint32_t size)
{
    tfc->data = data;
    tfc->size = size;
    tfc->player = player;
    tfc->playing = 0;
}

bool tfc_play(tfc_player *tfc, int on)
{
    tfc->playing = static_cast<int16_t>(on);
    if (!on)
        return true;
    ByteReader header = reader_at(tfc, 10);
    for (tfc_channel &channel : tfc->channels) {
        channel.pos = channel.loop_pos = static_cast<uint16_t>(header.le16());
        channel.wait = 255;
        channel.repeat = 0;
        channel.stopped = false;
    }
    if (!header.ok())
        tfc->playing = 0;
    return header.ok();
}

void tfc_frame(tfc_player *tfc)
{
    if (!tfc->playing)
        return;
    for (uint32_t i = 0; i < 6; ++i) {
        uint32_t c = i % 3;
        Channel channel{tfc, tfc->channels[i], i / 3, c, static_cast<uint8_t>(i < 3 ? i : i + 1)};
        channel.tick();
    }
}

}  // namespace zb::tfm
