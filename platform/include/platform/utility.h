/* The utility layer of the platform stand-in. */
#ifndef PLATFORM_UTILITY_H
#define PLATFORM_UTILITY_H

#include <stdint.h>

#include "platform/exec.h"

#ifdef __cplusplus
extern "C" {
#endif

struct UtilityIFace {
    struct InterfaceData Data;

    /* Case-insensitive comparison (ASCII letters), <0, 0 or >0. */
    int32_t (*Stricmp)(const char *a, const char *b);
    int32_t (*Strnicmp)(const char *a, const char *b, int32_t length);
    /* printf-formatted text in memory from AllocVec; free it with FreeVec.
     * NULL when memory runs out. */
    ZB_PRINTF_FORMAT(1, 2) char *(*ASPrintf)(const char *format, ...);
};

#ifdef __cplusplus
}
#endif

#endif
