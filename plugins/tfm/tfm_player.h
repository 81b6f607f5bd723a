// The TurboFM player: a TFC or TFD byte-code interpreter ticking at 50 Hz
// over the file image, writing the registers of two YM2203 chips whose
// outputs sum into mono 16-bit samples.
//
// TFC: bytes 10 to 21 hold the little-endian start offsets of six channels
// (0-2 on chip 0, 3-5 on chip 1), each its own stream of byte codes with
// 16-bit positions. TFD: one stream of register pairs, chip switches, waits
// and tick ends, after an optional "TFMD" header of three texts.
//
// Every read is checked against the image's size: a TFC channel that would
// read outside it stops for good; a TFD stops as at its end. A tick's work is
// bounded whatever the bytes say. The image belongs to the caller and must
// outlive the player.
#ifndef PLUGINS_TFM_TFM_PLAYER_H
#define PLUGINS_TFM_TFM_PLAYER_H

#include <cstddef>
#include <cstdint>

#include "ym2203.h"

namespace zb::tfm {

using fm::Ym2203;

constexpr int32_t kChipClock = 3500000;
constexpr uint32_t kOutputRate = 44100;
constexpr uint32_t kTicksPerSecond = 50;
constexpr uint32_t kTfcHeaderBytes = 22;
// More read-on codes than this in one channel's tick stop the channel.
constexpr int kTfcMaxReadOns = 64;

struct tfm_player;

struct tfc_channel {
    uint16_t pos;
    uint16_t wait;  // interpreted only in ticks where it is 255 or more
    uint16_t freq;  // block/F-number high byte, F-number low byte
    uint16_t return_pos;
    uint16_t loop_pos;
    uint16_t repeat;  // ticks left in a repeated block
    bool stopped;     // ran outside the image or past the read-on limit
};

struct tfc_player {
    const uint8_t *data;
    uint32_t size;
    int16_t playing;
    tfc_channel channels[6];
    tfm_player *player;
};

struct tfd_player {
    const uint8_t *data;
    uint32_t size;
    int16_t playing;
    uint32_t pos;
    uint32_t chip;     // where register pairs go
    int32_t wait;      // ticks still to skip
    int32_t loop_pos;  // -1: none
    tfm_player *player;
};

struct tfm_player {
    const uint8_t *data;
    Ym2203 chips[2];  // held here, so the player's record is their only allocation
    uint32_t data_size;
    uint32_t rate;
    int32_t tick_pos;  // samples rendered since the last tick
    int16_t is_tfc;
    tfc_player tfc;
    tfd_player tfd;
};

// What a file is. Its own mark decides: "TFMcom" at the start of a TFC
// module, "TFMD" at the start of a TFD dump. A file that carries neither is
// a TFD dump without a header, unless it is named ".tfc": a TFC module
// always starts with its mark, and without it the channels' offsets would
// be read from whatever bytes stand there.
enum class TuneKind { Tfc, Tfd, UnmarkedTfc };
TuneKind tune_kind(const char *path, const uint8_t *data, uint32_t size);

// Sets up both chips and starts the interpreter of `kind` (TFC or TFD). 0
// when a TFC image is too short for its header, or a TFD image is empty.
int tfm_open(tfm_player *player, TuneKind kind, const uint8_t *data, uint32_t size, int32_t clock, uint32_t rate);
void tfm_close(tfm_player *player);
// Register `reg` of chip 0 or 1 takes `value`; other chip numbers are ignored.
void tfm_write(tfm_player *player, uint32_t chip, uint32_t reg, uint8_t value);
// n samples into `buffer`, with a tick after every rate / 50th sample.
void tfm_player_render(tfm_player *player, int16_t *buffer, uint32_t n);

void tfc_init(tfc_player *tfc, tfm_player *player, const uint8_t *data, uint32_t size);
// Starting needs the header; false when the image is shorter.
bool tfc_play(tfc_player *tfc, int on);
void tfc_frame(tfc_player *tfc);

void tfd_init(tfd_player *tfd, tfm_player *player, const uint8_t *data, uint32_t size);
void tfd_play(tfd_player *tfd, int on);
void tfd_frame(tfd_player *tfd);

}  // namespace zb::tfm

#endif
