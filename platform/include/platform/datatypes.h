/* The datatypes layer of the platform stand-in: recognition of a file by its
 * first bytes, and data type objects built from a file image. One class is
 * installed, IFF 8SVX sounds. */
#ifndef PLATFORM_DATATYPES_H
#define PLATFORM_DATATYPES_H

#include <stdint.h>

#include "platform/exec.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZB_MAKE_ID(a, b, c, d) ((uint32_t)(a) << 24 | (uint32_t)(b) << 16 | (uint32_t)(c) << 8 | (uint32_t)(d))

enum { DTST_MEMORY = 5 };

/* Group ids. */
enum { GID_SOUND = ZB_MAKE_ID('s', 'o', 'u', 'n') };

/* Attribute tags. */
enum {
    DTA_GroupID = 0x8000101F,
    DTA_SourceAddress = 0x80001027,
    DTA_SourceSize = 0x80001028,
    DTA_SourceType = 0x80001065,
    DTA_ObjName = 0x8000106D,
    DTA_ObjAuthor = 0x8000106E,
    DTA_ObjAnnotation = 0x8000106F,
    SDTA_VoiceHeader = 0x800011F5,
    SDTA_Sample = 0x800011F6,
    SDTA_SampleLength = 0x800011F7,
    SDTA_Volume = 0x800011F9,
    SDTA_Cycles = 0x800011FA,
    SDTA_ReplayPeriod = 0x80001200,
    SDTA_LeftSample = 0x80001201,
    SDTA_RightSample = 0x80001202,
};

struct DataTypeHeader {
    const char *dth_Name; /* "8SVX" */
    uint32_t dth_GroupID; /* GID_SOUND */
    uint32_t dth_ID;      /* the class's own id */
};

struct DataType {
    struct DataTypeHeader *dtn_Header;
};

/* A sound's voice header, as the sound's file gives it. */
struct VoiceHeader {
    uint32_t vh_OneShotHiSamples;
    uint32_t vh_RepeatHiSamples;
    uint32_t vh_SamplesPerHiCycle;
    uint16_t vh_SamplesPerSec;
    uint8_t vh_Octaves;
    uint8_t vh_Compression;
    uint32_t vh_Volume;
};

/* A play length; Seconds is 0xFFFFFFFF (-1) when the sound gives none. */
struct TimeVal {
    uint32_t Seconds;
    uint32_t Microseconds;
};

/* A data type object; what it holds is the class's. */
typedef struct DTObject Object;

struct DataTypesIFace {
    struct InterfaceData Data;

    /* Recognises a source. For DTST_MEMORY the tags give DTA_SourceAddress
     * and DTA_SourceSize (the bytes available, perhaps only the first ones
     * of a file). NULL when no class knows it; release what is returned. */
    struct DataType *(*ObtainDataType)(uint32_t type, void *handle, ...);
    void (*ReleaseDataType)(struct DataType *data_type);
    /* An object built from a source: tags DTA_SourceType (DTST_MEMORY),
     * DTA_SourceAddress, DTA_SourceSize (the whole file), DTA_GroupID and the
     * class's own settings. NULL when the source cannot be read. The object
     * keeps no pointer into the source. */
    Object *(*NewDTObject)(const char *name, ...);
    /* Each tag's value is the address of a uintptr_t that receives the
     * attribute: texts and samples as pointers owned by the object (valid
     * until it is disposed of), SDTA_VoiceHeader and SDTA_ReplayPeriod as
     * pointers to the object's records, SDTA_SampleLength as a number.
     * Returns how many attributes were stored; the storage of an attribute
     * the object lacks is left as it was. */
    uint32_t (*GetDTAttrs)(Object *object, ...);
    /* NULL is allowed. */
    void (*DisposeDTObject)(Object *object);
};

#ifdef __cplusplus
}
#endif

#endif
