/* faad.library: the AAC decoder as the platform offers it, with 32-bit
 * lengths and rates. A decoder handle is one decoder's state; its records
 * stay the library's. */
#ifndef PLATFORM_FAAD_H
#define PLATFORM_FAAD_H

#include <stdint.h>

#include "platform/exec.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FaadDecoder *FaadHandle;

enum { FAAD_FMT_16BIT = 1 };

/* The frame was not decoded: too little memory was left to call the
 * decoder. */
enum { FAAD_ERROR_NO_MEMORY = 255 };

/* The decoder's settings; GetCurrentConfiguration returns the handle's own
 * copy, SetConfiguration applies it. */
struct FaadConfiguration {
    uint8_t defObjectType;
    uint32_t defSampleRate;
    uint8_t outputFormat; /* FAAD_FMT_16BIT */
    uint8_t downMatrix;
    uint8_t useOldADTSFormat;
    uint8_t dontUpSampleImplicitSBR;
};

/* What NeAACDecAudioSpecificConfig tells of a configuration. */
struct FaadAudioSpecificConfig {
    uint8_t objectTypeIndex;
    uint8_t samplingFrequencyIndex;
    uint32_t samplingFrequency;
    uint8_t channelsConfiguration;
};

/* The most channels a frame decodes to. */
enum { FAAD_MAX_CHANNELS = 64 };

/* Where a decoded channel plays, as the decoder reports it for each frame. */
enum {
    FAAD_UNKNOWN_CHANNEL = 0,
    FAAD_FRONT_CHANNEL_CENTER = 1,
    FAAD_FRONT_CHANNEL_LEFT = 2,
    FAAD_FRONT_CHANNEL_RIGHT = 3,
    FAAD_SIDE_CHANNEL_LEFT = 4,
    FAAD_SIDE_CHANNEL_RIGHT = 5,
    FAAD_BACK_CHANNEL_LEFT = 6,
    FAAD_BACK_CHANNEL_RIGHT = 7,
    FAAD_BACK_CHANNEL_CENTER = 8,
    FAAD_LFE_CHANNEL = 9,
};

/* Filled by every decode call. */
struct FaadFrameInfo {
    uint32_t bytesconsumed;
    uint32_t samples; /* values decoded, all channels together */
    uint8_t channels;
    uint8_t error; /* 0 when the frame decoded; FAAD_ERROR_NO_MEMORY, or the decoder's own code */
    uint32_t samplerate;
    /* channel_position[c]: where decoded channel c plays (FAAD_..._CHANNEL),
     * for the first `channels` entries. */
    uint8_t channel_position[FAAD_MAX_CHANNELS];
};

struct FaadIFace {
    struct InterfaceData Data;

    /* Negative when `buffer` is no usable AAC configuration. */
    int8_t (*NeAACDecAudioSpecificConfig)(uint8_t *buffer, uint32_t length, struct FaadAudioSpecificConfig *info);
    /* A new decoder, or NULL when memory runs out. */
    FaadHandle (*NeAACDecOpen)(void);
    struct FaadConfiguration *(*NeAACDecGetCurrentConfiguration)(FaadHandle decoder);
    uint8_t (*NeAACDecSetConfiguration)(FaadHandle decoder, struct FaadConfiguration *configuration);
    /* Negative on failure (a configuration it does not take, or too little
     * memory); fills the output rate and channel count. */
    int8_t (*NeAACDecInit2)(FaadHandle decoder, uint8_t *config, uint32_t length, uint32_t *rate, uint8_t *channels);
    /* The decoded interleaved values, valid until the next call on the
     * decoder; NULL (and info->error set) when the frame did not decode. */
    void *(*NeAACDecDecode)(FaadHandle decoder, struct FaadFrameInfo *info, uint8_t *buffer, uint32_t length);
    /* Forgets the overlap of the frames before a jump to `frame`. */
    void (*NeAACDecPostSeekReset)(FaadHandle decoder, int32_t frame);
    /* NULL is allowed. */
    void (*NeAACDecClose)(FaadHandle decoder);
};

#ifdef __cplusplus
}
#endif

#endif
