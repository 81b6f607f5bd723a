/* The plug-in boundary: the ZBPlugIFace interface, the per-stream block
 * Zumbra and the audio_player descriptor. Plain C with fixed-width fields;
 * numbers and pointers are native. Where pointers are 4 bytes wide the
 * byte offsets are the player's (checked at the end of this file).
 *
 * Threads: every operation runs in the calling task of the player; the
 * operations of one stream never overlap but may come from different tasks.
 * Nothing here is locked. */
#ifndef FRAME_ZBPLUG_H
#define FRAME_ZBPLUG_H

#include <stddef.h>
#include <stdint.h>

#include "platform/exec.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PLAYER_CAN_SEEK = 0x4,
    PLAYER_FLAG_0x8 = 0x8, /* set by one plug-in; what it means is the player's alone: plug-ins only write it */
    PLAYER_OPENS_PATH = 0x100,
    PLAYER_NEEDS_IMAGE = 0x200,
};

/* The accepting answers of ZBPlug_TestPlayer, which the player passes on
 * as open_mode: the plug-in opens the path itself, or it is handed the whole
 * file image. */
enum { OPEN_MODE_PATH = 1, OPEN_MODE_IMAGE = 2 };

enum { NOTIFY_SUBSONG = 500 };

/* The player stand-in's question after an open: the speaker of delivered
 * channel `value` (0-based), answered as its WAVE channel-mask bit (front
 * left 0x1, front right 0x2, front centre 0x4, LFE 0x8, back left 0x10,
 * back right 0x20, back centre 0x100, side left 0x200, side right 0x400);
 * 0 when the plug-in does not say, as every plug-in answers a code it does
 * not know. */
enum { NOTIFY_CHANNEL_SPEAKER = 600 };

enum { ZB_TEXT_SIZE = 255, ZB_TEXT_MAX_CHARS = 254 };

/* The player's per-stream block. The player owns it and hands the same block
 * to every operation of one stream; a plug-in touches only the named fields,
 * never the reserved bytes. */
struct Zumbra {
    uint8_t reserved_0[8];
    uint8_t *file_data;      /* player: whole file when open_mode is 2; writable, valid until close returns */
    uint32_t file_data_size; /* player: bytes at file_data */
    uint8_t reserved_16[4];
    uint32_t open_mode;        /* player: 1 plug-in opens the path, 2 file given as file_data */
    char artist[ZB_TEXT_SIZE]; /* plug-in: NUL-terminated, at most 254 characters */
    char album[ZB_TEXT_SIZE];
    char genre[ZB_TEXT_SIZE];
    char title[ZB_TEXT_SIZE];
    char comment[ZB_TEXT_SIZE];
    uint8_t reserved_1299[1];
    void *plugin_data;         /* plug-in: private per-stream record, NULL when no stream is open */
    uint32_t bytes_per_sample; /* plug-in: 2 */
    uint32_t frequency;        /* plug-in: rate of the delivered samples, Hz */
    uint32_t channel_count;    /* plug-in: channels of the delivered samples */
    uint8_t reserved_1316[4];
    uint32_t play_time_ms; /* plug-in: length, 0 when unknown */
    uint32_t bitrate_kbps; /* plug-in: 0 when unknown */
    uint8_t reserved_1328[8];
    int16_t *pcm_buffer;    /* plug-in: what a decode fills; owned by the plug-in */
    int16_t *pcm_right;     /* plug-in: start of the right channel when interleaved is 0 */
    uint32_t subsong_count; /* plug-in: 0 where the format has none */
    uint32_t subsong;       /* both: current sub-song, 1-based */
    uint32_t stereo_mix;    /* plug-in: 0, 25, 38 or 50; only the player interprets it */
    uint16_t interleaved;   /* plug-in: 1 channels alternate in pcm_buffer; 0 left/right apart */
};

/* The static descriptor a plug-in announces: 424 bytes (api_version 10200). */
struct audio_player {
    char name[127];
    char credits[127];
    char description[127];
    char extensions[19]; /* ".ra,.ram,.rm" */
    const char *pattern; /* wildcard over file names, or NULL */
    uint32_t reserved1;
    uint32_t reserved2;
    uint32_t flags;
    uint32_t api_version;
    uint32_t plugin_version;
};

/* The 432-byte form (api_version 10600). */
struct audio_player_ext {
    struct audio_player base;
    uint32_t extra1; /* 0 */
    uint32_t extra2; /* 0x81000000 */
};

enum { ZB_API_VERSION = 10200, ZB_API_VERSION_EXT = 10600 };

/* The "main" interface of every plug-in library, version 1. */
struct ZBPlugIFace {
    struct InterfaceData Data;

    /* Reference counting of this interface (family-dependent results). */
    uint32_t (*Obtain)(struct Interface *self);
    uint32_t (*Release)(struct Interface *self);
    void (*Expunge)(void);            /* empty slot, NULL */
    struct Interface *(*Clone)(void); /* empty slot, NULL */

    /* The static descriptor, or NULL when the player is too old. It lives as
     * long as the library. */
    struct audio_player *(*AnnouncePlayer)(struct ZBPlugIFace *self, uint32_t host_version);
    /* Prepares a stream on a fresh block: 1 ready, 0 failed (the block's
     * pointers are then NULL). */
    uint32_t (*InitPlayer)(struct ZBPlugIFace *self, struct Zumbra *block, uint32_t unused);
    /* Opens the piece and fills the block: 1 opened; 0 failed, with every
     * allocation of init and open released and the block's pointers NULL. */
    uint32_t (*OpenPlayer)(struct ZBPlugIFace *self, const char *path, struct Zumbra *block);
    /* Frees what the stream allocated and clears plugin_data, pcm_buffer and
     * pcm_right; harmless on a closed or never opened block. */
    void (*ClosePlayer)(struct ZBPlugIFace *self, struct Zumbra *block);
    /* Decodes the next slice into pcm_buffer (and pcm_right); returns the
     * sample frames written, 0 at the end or on error. The samples stay
     * valid until the next call on the block. */
    int32_t (*DecodeFramePlayer)(struct ZBPlugIFace *self, struct Zumbra *block, int16_t *unused);
    /* Gets the announced descriptor back before the library goes. */
    void (*ExitPlayer)(struct ZBPlugIFace *self, struct audio_player *descriptor);
    /* 0 not mine; 1 mine, opened by path; 2 mine, needs the file image.
     * Reads no header byte at or beyond header_len. */
    uint32_t (*TestPlayer)(struct ZBPlugIFace *self, const char *path, const uint8_t *header, uint32_t header_len,
                           uint32_t header_avail);
    /* Seconds reached, -2 on failure, 0 where the plug-in never seeks. */
    int32_t (*SeekPlayer)(struct ZBPlugIFace *self, struct Zumbra *block, uint32_t seconds);
    /* 1 handled, 0 not. */
    uint32_t (*DoNotify)(struct ZBPlugIFace *self, struct Zumbra *block, uint32_t code, uint32_t value);
};

enum { ZBPLUG_SLOT_COUNT = 13 };

#if defined(__cplusplus) && UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(Zumbra, file_data) == 8 && offsetof(Zumbra, open_mode) == 20, "Zumbra layout");
static_assert(offsetof(Zumbra, artist) == 24 && offsetof(Zumbra, comment) == 1044, "Zumbra layout");
static_assert(offsetof(Zumbra, plugin_data) == 1300 && offsetof(Zumbra, channel_count) == 1312, "Zumbra layout");
static_assert(offsetof(Zumbra, play_time_ms) == 1320 && offsetof(Zumbra, pcm_buffer) == 1336, "Zumbra layout");
static_assert(offsetof(Zumbra, stereo_mix) == 1352 && offsetof(Zumbra, interleaved) == 1356, "Zumbra layout");
static_assert(offsetof(audio_player, pattern) == 400 && offsetof(audio_player, flags) == 412, "descriptor layout");
static_assert(sizeof(audio_player) == 424 && sizeof(audio_player_ext) == 432, "descriptor layout");
static_assert(sizeof(InterfaceData) == 60 && offsetof(ZBPlugIFace, AnnouncePlayer) == 76, "interface layout");
static_assert(offsetof(ZBPlugIFace, DoNotify) == 108, "interface layout");
#endif

#ifdef __cplusplus
}
#endif

#endif
