/* asyncio.library: buffered reading of a file, for the plug-ins that prefer
 * it to dos.library when it is present. Only reading is provided. */
#ifndef PLATFORM_ASYNCIO_H
#define PLATFORM_ASYNCIO_H

#include <stdint.h>

#include "platform/exec.h"

#ifdef __cplusplus
extern "C" {
#endif

struct AsyncFile; /* an open file with its read-ahead buffer */

enum { MODE_READ = 0 };

struct AsyncIOIFace {
    struct InterfaceData Data;

    /* Opens `name` for reading with a read-ahead buffer of `buffer_size`
     * bytes; NULL when the file cannot be opened, the mode is not MODE_READ
     * or the buffer cannot be had. */
    struct AsyncFile *(*OpenAsync)(const char *name, int32_t mode, int32_t buffer_size);
    /* The bytes read (fewer than `length` only at the end of the file), 0 at
     * the end, -1 on error. */
    int32_t (*ReadAsync)(struct AsyncFile *file, void *buffer, int32_t length);
    /* Closes the file and frees its buffer; NULL is allowed. */
    int32_t (*CloseAsync)(struct AsyncFile *file);
};

#ifdef __cplusplus
}
#endif

#endif
