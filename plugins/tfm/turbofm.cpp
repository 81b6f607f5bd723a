// The player over both interpreters: chips, register writes, ticks.
#include <cstring>

#include "paths/file_extension.h"
#include "tfm_player.h"

namespace zb::tfm {
namespace {

// Samples and register changes alternate: the chips render with the registers as they stand, and
// whenever a full tick of samples is done the interpreter runs once and writes the registers for
// those that follow. tick_pos carries an unfinished tick over to the next render call, so ticks
// fall on the same samples however the caller divides its buffers. The buffer is cleared before
// the chips run because YM2203UpdateOne adds to what is already there.
void render_chips(tfm_player *player, int16_t *place, uint32_t k)
{
    memset(place, 0, k * sizeof *place);
    YM2203UpdateOne(player->chips[0], place, k);
    YM2203UpdateOne(player->chips[1], place, k);
}

void tick(tfm_player *player)
{
    if (player->is_tfc)
        tfc_frame(&player->tfc);
    else
        tfd_frame(&player->tfd);
}

}  // namespace

TuneKind tune_kind(const char *path, const uint8_t *data, uint32_t size)
{
    auto starts_with = [&](const char *mark) {
        size_t length = strlen(mark);
        // The length is tested first so that memcmp stays inside a short image. An empty image
        // matches neither mark and is judged by its name.
        return size >= length && memcmp(data, mark, length) == 0;
    };
    if (starts_with("TFMcom"))
        return TuneKind::Tfc;
    if (starts_with("TFMD"))
        return TuneKind::Tfd;
    return zb::paths::has_extension(path, "tfc") ? TuneKind::UnmarkedTfc : TuneKind::Tfd;
}

int tfm_open(tfm_player *player, TuneKind kind, const uint8_t *data, uint32_t size, int32_t clock, uint32_t rate)
{
    player->data = data;
    player->data_size = size;
    player->rate = rate;
    player->tick_pos = 0;
    for (Ym2203 &chip : player->chips)
        YM2203Init(chip, clock, static_cast<int32_t>(rate));
    for (Ym2203 &chip : player->chips)
        YM2203ResetChip(chip);
    for (uint32_t chip = 0; chip < 2; ++chip)
        tfm_write(player, chip, 0x27, 0);  // timers stopped, normal channel 3

    if (kind == TuneKind::UnmarkedTfc)
        return 0;
    player->is_tfc = kind == TuneKind::Tfc;
    if (player->is_tfc) {
        tfc_init(&player->tfc, player, data, size);
        // Starting only sets stream positions. The first byte codes are read by the first tick,
        // after one tick's worth of samples.
        return tfc_play(&player->tfc, 1) ? 1 : 0;
    }
    // A TFD stream has no header to check, but one of no bytes holds no
    // tune: played, it would be the chips' silence until the quiet rule.
    if (size == 0)
        return 0;
    tfd_init(&player->tfd, player, data, size);
    tfd_play(&player->tfd, 1);
    return 1;
}

void tfm_close(tfm_player *player)
{
    for (Ym2203 &chip : player->chips)
        YM2203Shutdown(chip);
}

void tfm_write(tfm_player *player, uint32_t chip, uint32_t reg, uint8_t value)
{
    if (chip > 1)
        return;
    // A register write takes two steps in this order: port 0 selects the register, then port 1
    // gives it the value.
    YM2203Write(player->chips[chip], 0, static_cast<uint8_t>(reg & 0xFF));
    YM2203Write(player->chips[chip], 1, value);
}

void tfm_player_render(tfm_player *player, int16_t *buffer, uint32_t n)
{
    // At 44100 Hz a tick is 882 samples. With n = 800 the first call runs no tick and leaves
    // tick_pos at 800; the second renders 82 samples, ticks, renders 718 and leaves 718. The rate
    // must be at least 50, or spt is 0 and the loop below does not end.
    auto spt = static_cast<int32_t>(player->rate / kTicksPerSecond);
    auto left = static_cast<int32_t>(n);
    if (player->tick_pos + left < spt) {
        render_chips(player, buffer, n);
        player->tick_pos += left;
        return;
    }
    int32_t first = spt - player->tick_pos;
    render_chips(player, buffer, static_cast<uint32_t>(first));
    tick(player);
    buffer += first;
    left -= first;
    while (left >= spt) {
        render_chips(player, buffer, static_cast<uint32_t>(spt));
        tick(player);
        buffer += spt;
        left -= spt;
    }
    // Here left is below spt, which keeps tick_pos short of a full tick and so makes `first` at
    // least 1 in the next call.
    render_chips(player, buffer, static_cast<uint32_t>(left));
    player->tick_pos = left;
}

}  // namespace zb::tfm
