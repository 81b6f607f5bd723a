/* The C-library layer of the platform stand-in, for the plug-ins and
 * engine modules that take their C library from the platform. */
#ifndef PLATFORM_NEWLIB_H
#define PLATFORM_NEWLIB_H

#include <stddef.h>
#include <stdint.h>

#include "platform/exec.h"

#ifdef __cplusplus
extern "C" {
#endif

struct NewlibIFace {
    struct InterfaceData Data;

    void *(*malloc)(size_t size);
    void *(*calloc)(size_t count, size_t size);
    void *(*realloc)(void *memory, size_t size);
    void (*free)(void *memory);
};

#ifdef __cplusplus
}
#endif

#endif
