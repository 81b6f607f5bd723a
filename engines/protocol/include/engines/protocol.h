/* The records that the bridge plug-ins and their engine modules share.
 *
 * Process style: one message per stream, first the start message, then the
 * control block of every request and answer, last the end notice. It begins
 * with the platform's message header and the two words of its death message
 * (return code, secondary result). The answer signal is bit 1 of
 * `reply_task`.
 *
 * In-place style: a per-stream record that the bridge allocates cleared and
 * hands to every entry of the module's table.
 *
 * Numbers and pointers are native. Where pointers are 4 bytes wide the
 * offsets are the protocol's own (checked at the end): the message header is
 * 20 bytes on the original platform, so the message records are checked from
 * the end of the header on. */
#ifndef ENGINES_PROTOCOL_H
#define ENGINES_PROTOCOL_H

#include <stddef.h>
#include <stdint.h>

#include "platform/dos.h"
#include "platform/exec.h"
#include "platform/newlib.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The answer signal: bit 1 of the waiting task, also the bridge's reply port. */
enum { ENGINE_ANSWER_BIT = 1, ENGINE_ANSWER_SIGNAL = 1u << ENGINE_ANSWER_BIT };
/* The module's failure return code. */
enum { ENGINE_FAILED = 20 };

/* One tag of a PSF file: the list owns both strings. */
struct psf_tag {
    char *key;
    char *value;
    struct psf_tag *next;
};

/* The PSF engine's record of a loaded song. The eight texts point into the
 * tag list (the last of equal names); NULL where the tag is absent. */
struct psf_info {
    int32_t total_ms;  /* length_ms + fade_ms; -1 without a length */
    int32_t length_ms; /* -1 without a length tag */
    int32_t fade_ms;   /* 0 without a fade tag, or without a length */
    char *title;
    char *artist;
    char *game;
    char *year;
    char *genre;
    char *psfby;
    char *comment;
    char *copyright;
    struct psf_tag *tags; /* all tags of the main file, in file order */
};

/* Releases every tag (key, value, the tag) and then the record, each with
 * `release`, the allocator's free that they came from. NULL is ignored. */
void psf_free_info(struct psf_info *info, void (*release)(void *memory));

/* Fields shared by the three start messages; the module writes `pcm_bytes`
 * and its buffer only between a request and its answer, `pcm_bytes` last,
 * the bridge writes `reply_task` and `pcm_bytes` only while no request is
 * out (it sets `pcm_bytes` to UINT32_MAX with a request, so that it knows
 * its answer when it comes, and clears it once the answer is taken). The
 * module reads `reply_task` before it stores `pcm_bytes`, since the bridge
 * may write the next one as soon as the answer is stored; an abandoned
 * module's bridge clears it at any time, so both sides access it atomically.
 * A bridge that closes a stream whose module has not replied to its start
 * yet reads `stop_mask` (0 until the module has one), so the module stores
 * it atomically too. */
#define ENGINE_MESSAGE_HEADER                                                                                          \
    struct Message message;     /* reply port = reply_port; name = the plug-in's name */                               \
    int32_t return_code;        /* platform: the process's return code at its end */                                   \
    int32_t result2;            /* platform: its secondary result; never read */                                       \
    struct MsgPort *reply_port; /* bridge: signals bit 1 of its task */                                                \
    struct Task *process;       /* the module's process; NULL once it is gone */                                       \
    struct Task *reply_task     /* bridge: the task that waits for the next answer */

/* ZB_PSF and its engine. */
struct psf_player_msg {
    ENGINE_MESSAGE_HEADER;
    char *path;            /* bridge: its own copy of the file path */
    int16_t *pcm_buffer;   /* bridge: 0x30000 bytes */
    struct psf_info *info; /* module: the loaded song; a failing module frees it and leaves NULL */
    uint32_t request_mask; /* module: signal that asks for the next block */
    uint32_t stop_mask;    /* module: signal that ends the module */
    uint32_t pcm_bytes;    /* module: bytes of the last answer; the bridge clears it */
};

/* ZB_BS and its engine. */
struct bs_player_msg {
    ENGINE_MESSAGE_HEADER;
    uint8_t *file_data;       /* bridge: its copy of the player's file image */
    int16_t *pcm_buffer;      /* bridge: 3528 bytes */
    uint32_t pcm_buffer_size; /* bridge: 3528 */
    uint32_t play_time_ms;    /* module: length of the song */
    uint32_t request_mask;
    uint32_t stop_mask;
    uint32_t pcm_bytes;
    uint32_t file_data_size; /* bridge: bytes at file_data; the module stays inside them */
};

/* ZB_XMP and its engine. */
struct xmp_player_msg {
    ENGINE_MESSAGE_HEADER;
    char *path;          /* bridge: its own copy of the file path */
    int16_t *pcm_buffer; /* module: its own buffer, valid until it ends */
    uint32_t request_mask;
    uint32_t stop_mask;
    uint32_t pcm_bytes;
    uint32_t frequency;     /* module: Hz */
    uint32_t channel_count; /* module: 1 or 2 */
};

/* ZB_YMAmp and its engine. */
struct iym;
struct ymamp_private {
    void *seglist; /* bridge: the module copy */
    const struct iym *module_table;
    struct NewlibIFace *newlib_iface; /* bridge: the C library lent to the module */
    struct DOSIFace *dos_iface;       /* bridge: file access lent to the module */
    uint32_t frames_per_call;         /* bridge: 735; the module renders 1470 whatever it says */
    uint32_t play_time_ms;            /* module: set by a successful open */
    uint32_t chip_type;               /* module: 1 CYM, 2 GYM */
};

struct iym {
    /* Non-zero (low 16 bits, signed) when the tune at `path` loaded. */
    int32_t (*ym_open)(struct ymamp_private *record, const char *path);
    void (*ym_close)(struct ymamp_private *record);
    /* Stereo frames written to `buffer` (1470), 0 at the end. */
    int32_t (*ym_process)(struct ymamp_private *record, int16_t *buffer, uint32_t frames);
    /* Takes effect at the next process call. */
    void (*ym_seek)(struct ymamp_private *record, uint32_t seconds);
};

/* ZB_PSF2 and its engine. */
enum { PSF2_KIND_PSF2 = 0, PSF2_KIND_SPU = 1 };
struct psf2_module_table;
struct psf2_private {
    void *seglist;
    const struct psf2_module_table *module_table;
    struct NewlibIFace *newlib_iface;
    uint8_t module_area[4608]; /* module: its own per-stream state, zero at first */
    const char *game;          /* module: valid until its open returns, or NULL */
    const char *title;
    uint32_t kind;            /* bridge: PSF2_KIND_PSF2 or PSF2_KIND_SPU */
    uint32_t frames_per_call; /* bridge: 735 for PSF2, 768 for SPU */
    uint8_t module_tail[8];   /* module's; the bridge does not touch it */
};

struct psf2_module_table {
    /* Non-zero (low 16 bits, signed) when opened; `image` stays valid until close. */
    int32_t (*psf2_open)(struct psf2_private *record, const uint8_t *image, uint32_t size);
    /* Called once after every psf2_open, a failed one too. */
    void (*psf2_close)(struct psf2_private *record);
    /* At most `frames` stereo frames written, 0 at the end. */
    int32_t (*psf2_process)(struct psf2_private *record, int16_t *buffer, uint32_t frames);
};

#ifdef __cplusplus
static_assert(offsetof(psf_player_msg, return_code) == offsetof(DeathMessage, dm_ReturnCode) &&
                  offsetof(psf_player_msg, result2) == offsetof(DeathMessage, dm_Result2),
              "a start message is the process's death message");
static_assert(offsetof(bs_player_msg, return_code) == offsetof(DeathMessage, dm_ReturnCode), "death message");
static_assert(offsetof(xmp_player_msg, return_code) == offsetof(DeathMessage, dm_ReturnCode), "death message");

#if UINTPTR_MAX == 0xFFFFFFFFu
#define ENGINE_AT(type, field) (offsetof(type, field) - offsetof(type, return_code) + 20)
#define ENGINE_SIZE(type) (sizeof(type) - offsetof(type, return_code) + 20)
static_assert(ENGINE_AT(psf_player_msg, reply_port) == 28 && ENGINE_AT(psf_player_msg, reply_task) == 36, "message");
static_assert(ENGINE_AT(psf_player_msg, path) == 40 && ENGINE_AT(psf_player_msg, info) == 48, "psf_player_msg");
static_assert(ENGINE_AT(psf_player_msg, pcm_bytes) == 60 && ENGINE_SIZE(psf_player_msg) == 64, "psf_player_msg");
static_assert(ENGINE_AT(bs_player_msg, file_data) == 40 && ENGINE_AT(bs_player_msg, play_time_ms) == 52,
              "bs_player_msg");
static_assert(ENGINE_AT(bs_player_msg, pcm_bytes) == 64 && ENGINE_SIZE(bs_player_msg) == 72, "bs_player_msg");
static_assert(ENGINE_AT(xmp_player_msg, pcm_buffer) == 44 && ENGINE_AT(xmp_player_msg, pcm_bytes) == 56,
              "xmp_player_msg");
static_assert(ENGINE_AT(xmp_player_msg, channel_count) == 64 && ENGINE_SIZE(xmp_player_msg) == 68, "xmp_player_msg");
#undef ENGINE_AT
#undef ENGINE_SIZE
static_assert(sizeof(psf_tag) == 12 && sizeof(psf_info) == 48 && offsetof(psf_info, title) == 12, "psf_info");
static_assert(offsetof(psf_info, copyright) == 40 && offsetof(psf_info, tags) == 44, "psf_info");
static_assert(offsetof(ymamp_private, dos_iface) == 12 && offsetof(ymamp_private, chip_type) == 24, "ymamp_private");
static_assert(sizeof(ymamp_private) == 28 && sizeof(iym) == 16, "ymamp_private");
static_assert(offsetof(psf2_private, game) == 4620 && offsetof(psf2_private, kind) == 4628, "psf2_private");
static_assert(offsetof(psf2_private, frames_per_call) == 4632 && sizeof(psf2_private) == 4644, "psf2_private");
static_assert(sizeof(psf2_module_table) == 12, "psf2_module_table");
#endif
#endif

#ifdef __cplusplus
}
#endif

#endif
