// The TFD interpreter: one stream of register pairs for two chips.
#include <cstring>

#include "bytes/byte_reader.h"
#include "tfm_player.h"

namespace zb::tfm {
namespace {

constexpr uint8_t kLoopMark = 250;
constexpr uint8_t kLoop = 251;
constexpr uint8_t kChip0 = 252;
constexpr uint8_t kChip1 = 253;
constexpr uint8_t kWait = 254;
constexpr uint8_t kTickEnd = 255;

// Where the byte stream starts: after the "TFMD" header's three texts
// (title, author, comment) when the image has them, else at 0.
uint32_t stream_start(const uint8_t *data, uint32_t size)
{
    zb::bytes::ByteReader header(data, size);
    const uint8_t *magic = header.bytes(4);
    if (!magic || memcmp(magic, "TFMD", 4) != 0)
        return 0;
    for (int text = 0; text < 3; ++text)
        header.text();
    return header.ok() ? static_cast<uint32_t>(header.position()) : 0;
}

}  // namespace

void tfd_init(tfd_player *tfd, tfm_player *player, const uint8_t *data, uint32_t size)
{
    tfd->data = data;
    tfd->size = size;
    tfd->player = player;
    tfd->playing = 0;
}

void tfd_play(tfd_player *tfd, int on)
{
    tfd->playing = static_cast<int16_t>(on);
    if (!on)
        return;
    tfd->pos = stream_start(tfd->data, tfd->size);
    tfd->chip = 0;
    tfd->wait = 0;
    tfd->loop_pos = -1;
}

void tfd_frame(tfd_player *tfd)
{
    if (!tfd->playing)
        return;
    if (tfd->wait > 0) {
        --tfd->wait;
        return;
    }
    // The stream stops at its end, at a 251 without a loop point, and at a
    // second loop jump in one tick (a loop with no wait or tick end in it).
    bool jumped = false;
    for (;;) {
        zb::bytes::ByteReader stream(tfd->data + tfd->pos, tfd->size - tfd->pos);
        uint32_t b = stream.u8();
        if (!stream.ok())
            break;
        uint32_t at = tfd->pos;
        tfd->pos += 1;
        if (b < kLoopMark) {
            uint8_t value = static_cast<uint8_t>(stream.u8());
            if (!stream.ok())
                break;
            tfd->pos += 1;
            tfm_write(tfd->player, tfd->chip, b, value);
            continue;
        }
        switch (b) {
        case kLoopMark:
            tfd->loop_pos = static_cast<int32_t>(at);
            continue;
        case kLoop:
            if (tfd->loop_pos < 0 || jumped)
                break;
            jumped = true;
            tfd->pos = static_cast<uint32_t>(tfd->loop_pos);
            continue;
        case kChip0:
            tfd->chip = 0;
            continue;
        case kChip1:
            tfd->chip = 1;
            continue;
        case kWait: {
            tfd->chip = 0;
            uint32_t ticks = stream.u8();
            if (!stream.ok())
                break;
            tfd->pos += 1;
            tfd->wait = static_cast<int32_t>(ticks) + 2;
            return;
        }
        case kTickEnd:
            tfd->chip = 0;
            return;
        }
        break;
    }
    tfd->playing = 0;
}

}  // namespace zb::tfm
