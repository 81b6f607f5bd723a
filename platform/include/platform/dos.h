/* The dos layer of the platform stand-in: files, locks, the per-task
 * current directory and path helpers.
 *
 * Paths: "PROGDIR:" is the player's own folder, and the only volume. A
 * volume is read only in a name that begins with neither "/" nor "./", and
 * only before its first '/': every other ':' is part of a Linux name
 * ("./Disc 1: Live/Art: song.wav"). A relative path is taken from the
 * calling task's current directory; each path component matches
 * case-insensitively when no component of the exact spelling exists. */
#ifndef PLATFORM_DOS_H
#define PLATFORM_DOS_H

#include <stdint.h>

#include "platform/exec.h"

#ifdef __cplusplus
extern "C" {
#endif

struct DosFile; /* an open file */
struct DosLock; /* a shared lock on a file or folder */

enum { MODE_OLDFILE = 1005, MODE_NEWFILE = 1006 };
enum { SHARED_LOCK = -2, ACCESS_READ = -2 };
enum { OFFSET_BEGINNING = -1, OFFSET_CURRENT = 0, OFFSET_END = 1 };
enum { DOSFALSE = 0, DOSTRUE = -1 };

enum {
    ERROR_OBJECT_NOT_FOUND = 205,
    ERROR_SEEK_ERROR = 219,
    ERROR_READ_ERROR = 226,
    ERROR_NO_FREE_STORE = 103,
    ERROR_BAD_NUMBER = 115
};

enum { EXAMINE_FILE = 1, EXAMINE_DIRECTORY = 2 };
struct ExamineData {
    int64_t FileSize; /* -1 for a folder */
    uint32_t Type;    /* EXAMINE_FILE or EXAMINE_DIRECTORY */
    char Name[256];   /* the last path component as it is on disk */
};

/* Engine modules: a module file exports one function under this name. A
 * process runs it as its whole life and ends with its result as the return
 * code; RunCommand runs it once and hands back its pointer-wide result. */
#define ZB_MODULE_ENTRY "zb_module_entry"
typedef intptr_t (*ModuleEntry)(const char *arguments, int32_t length, struct ExecIFace *exec);

/* The message a process sends back when it ends (NP_NotifyOnDeathMessage):
 * the return code and the secondary result follow the message header. */
struct DeathMessage {
    struct Message dm_Msg;
    int32_t dm_ReturnCode;
    int32_t dm_Result2;
};

/* CreateNewProcTags tags. */
enum {
    NP_Seglist = 0x800003E9,     /* the module copy the process runs (required) */
    NP_FreeSeglist = 0x800003EA, /* 1: the process unloads it when it ends */
    NP_Input = 0x800003EC,       /* standard streams: only 0 is supported */
    NP_Output = 0x800003ED,
    NP_Error = 0x800003F0,
    NP_StackSize = 0x800003F3, /* bytes; default: the platform's thread stack */
    NP_Name = 0x800003F4,
    NP_Priority = 0x800003F5,             /* accepted and ignored: the host schedules threads */
    NP_NotifyOnDeathMessage = 0x80000404, /* a struct DeathMessage with its reply port set */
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

    /* Path parts, by the rule of volumes above: PathPart points just past
     * the folder part of `path`, FilePart at its file name ("PROGDIR:" and
     * "/" are folder parts of their own). */
    const char *(*PathPart)(const char *path);
    const char *(*FilePart)(const char *path);

    int32_t (*IoErr)(void);

    /* Segments. LoadSeg loads a private copy of a module file: every call
     * gives a copy with its own globals. NULL when the file is missing, not
     * a whole module or not a module; the debug output then names the file
     * by its path on disk. UnLoadSeg(NULL) is allowed. RunCommand runs the module's entry
     * once on the calling task (the stack size is not used) and returns its
     * result. */
    void *(*LoadSeg)(const char *name);
    void (*UnLoadSeg)(void *seg_list);
    intptr_t (*RunCommand)(void *seg_list, uint32_t stack_size, const char *arguments, int32_t length);

    /* Processes. The tags follow as pairs of a uint32_t tag and a uintptr_t
     * value, ended by TAG_DONE. The new task and its port exist when the
     * call returns; NULL when the process cannot be made (the segment list
     * then stays the caller's). The entry gets the exec interface. When it
     * returns, the process unloads its segment list (NP_FreeSeglist), stores
     * the return code and IoErr in the death message and puts that to the
     * message's reply port, in that order. The task and its port stay until
     * that message has been taken (GetMsg) or freed, so the creator may
     * still ask for the port and put to it; a message put to the port of a
     * process that has ended is not queued and stays the sender's. */
    struct Task *(*CreateNewProcTags)(uint32_t first_tag, ...);
    /* A process's own message port (signalling SIGB_DOS); NULL for a task
     * that is not a process. */
    struct MsgPort *(*ProcessPort)(struct Task *process);
    /* The absolute path of a lock's object, cut to fit; DOSFALSE when it
     * does not fit. */
    int32_t (*NameFromLock)(struct DosLock *lock, char *buffer, int32_t length);

    /* Libraries of the system that a plug-in calls (FFmpeg's
     * "libavcodec.so.59"), found by file name as the system's loader finds
     * them, loaded for the rest of the process (never unloaded), under the
     * one lock that every load and unload of the platform takes. NULL when
     * it cannot be loaded, with the loader's reason in `reason` (cut to fit
     * `length` bytes, ended by a 0). SystemLibrarySymbol: the address of
     * `name` in such a library, NULL when it has none. */
    void *(*LoadSystemLibrary)(const char *file_name, char *reason, uint32_t length);
    void *(*SystemLibrarySymbol)(void *library, const char *name);
};

#ifdef __cplusplus
}
#endif

#endif
