/* The dos layer of the platform stand-in: files, locks, the per-task
 * current directory and path helpers.
 *
 * Paths: "PROGDIR:" is the player's own folder; a relative path is taken
 * from the calling task's current directory; each path component matches
 * case-insensitively when no component of the exact spelling exists. */
#ifndef PLATFORM_DOS_H
#define PLATFORM_DOS_H

#include <stdint.h>

#include "platform/exec.h"

#ifdef __cplusplus
extern "C" {
#endif

struct DosFile;  /* an open file */
struct DosLock;  /* a shared lock on a file or folder */

enum { MODE_OLDFILE = 1005, MODE_NEWFILE = 1006 };
enum { SHARED_LOCK = -2, ACCESS_READ = -2 };
enum { OFFSET_BEGINNING = -1, OFFSET_CURRENT = 0, OFFSET_END = 1 };
enum { DOSFALSE = 0, DOSTRUE = -1 };

enum { ERROR_OBJECT_NOT_FOUND = 205, ERROR_SEEK_ERROR = 219, ERROR_READ_ERROR = 226, ERROR_NO_FREE_STORE = 103 };

enum { EXAMINE_FILE = 1, EXAMINE_DIRECTORY = 2 };
struct ExamineData {
    int64_t FileSize;   /* -1 for a folder */
    uint32_t Type;      /* EXAMINE_FILE or EXAMINE_DIRECTORY */
    char Name[256];     /* the last path component as it is on disk */
};

struct DOSIFace {
    struct InterfaceData Data;

    /* Unbuffered files. Read loops over short reads and returns the bytes
     * read, 0 at the end, -1 on error. */
    struct DosFile *(*Open)(const char *name, int32_t mode);
    int32_t (*Close)(struct DosFile *file);
    int32_t (*Read)(struct DosFile *file, void *buffer, int32_t length);
    int32_t (*ChangeFilePosition)(struct DosFile *file, int64_t position, int32_t mode);
    int64_t (*GetFilePosition)(struct DosFile *file);
    int64_t (*GetFileSize)(struct DosFile *file);

    /* Buffered files. FRead returns the number of whole blocks read. */
    struct DosFile *(*FOpen)(const char *name, int32_t mode, int32_t buffer_size);
    uint32_t (*FRead)(struct DosFile *file, void *buffer, uint32_t block_length, uint32_t blocks);
    int32_t (*FClose)(struct DosFile *file);

    /* Locks. OpenFromLock consumes the lock when it succeeds. CurrentDir
     * sets the calling task's current directory and returns the old one
     * (NULL: the player's start folder). */
    struct DosLock *(*Lock)(const char *name, int32_t mode);
    void (*UnLock)(struct DosLock *lock);
    struct DosLock *(*CurrentDir)(struct DosLock *lock);
    struct DosFile *(*OpenFromLock)(struct DosLock *lock);
    int32_t (*ExamineLock)(struct DosLock *lock, struct ExamineData *data);

    /* Path parts: PathPart points just past the folder part of `path`,
     * FilePart at its file name. */
    const char *(*PathPart)(const char *path);
    const char *(*FilePart)(const char *path);

    int32_t (*IoErr)(void);
};

#ifdef __cplusplus
}
#endif

#endif
