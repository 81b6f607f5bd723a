/* The exec layer of the platform stand-in: nodes, libraries, interfaces,
 * memory, tasks and messages. Plain C so that the plug-in boundary that
 * builds on it stays a C boundary.
 *
 * Interfaces are tables of function pointers that start with an
 * InterfaceData header. The platform's own interfaces are process-wide
 * singletons, so their functions take no `self`; plug-in interfaces
 * (built from a library's vector table) do. */
#ifndef PLATFORM_EXEC_H
#define PLATFORM_EXEC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct Node {
    struct Node *ln_Succ;
    struct Node *ln_Pred;
    uint8_t ln_Type;
    int8_t ln_Pri;
    const char *ln_Name;
};

enum { NT_TASK = 1, NT_MSGPORT = 4, NT_MESSAGE = 5, NT_LIBRARY = 9, NT_PROCESS = 13, NT_INTERFACE = 40 };

struct Library {
    struct Node lib_Node;
    uint8_t lib_Flags;
    uint8_t lib_Reserved;
    uint16_t lib_NegSize;
    uint16_t lib_PosSize;
    uint16_t lib_Version;
    uint16_t lib_Revision;
    const char *lib_IdString;
    uint32_t lib_Sum;
    uint16_t lib_OpenCnt;
};

/* lib_Flags bits. */
enum { LIBF_SUMMING = 1, LIBF_CHANGED = 2, LIBF_SUMUSED = 4, LIBF_DELEXP = 8 };

/* The header in front of every interface: 60 bytes where pointers are 4
 * bytes wide, with the owning library at byte 16 and the reference count at
 * byte 20. */
struct InterfaceData {
    struct Node Link;
    struct Library *LibBase;
    uint32_t RefCount;
    uint32_t Version;
    uint32_t Flags;
    uint32_t Reserved[7];
};

struct Interface {
    struct InterfaceData Data;
};

struct TagItem {
    uint32_t ti_Tag;
    uintptr_t ti_Data;
};
enum { TAG_DONE = 0 };

/* Resident tag: what the loader looks for in a library file. */
enum { RTC_MATCHWORD = 0x4AFC, RTF_AUTOINIT = 0x80, RTF_NATIVE = 0x20 };
struct Resident {
    uint16_t rt_MatchWord;
    const struct Resident *rt_MatchTag;
    const void *rt_EndSkip;
    uint8_t rt_Flags;
    uint8_t rt_Version;
    uint8_t rt_Type;
    int8_t rt_Pri;
    const char *rt_Name;
    const char *rt_IdString;
    const void *rt_Init;
};

/* Creation tags of an auto-initialising library. */
enum {
    CLT_InitFunc = 0x80000003,
    CLT_DataSize = 0x8000000A,
    CLT_Interfaces = 0x80000009,
    MIT_Name = 0x80000009,
    MIT_VectorTable = 0x80000001,
    MIT_Version = 0x80000006,
};

/* Memory flags. */
enum {
    MEMF_ANY = 0,
    MEMF_PUBLIC = 1u << 0,
    MEMF_CLEAR = 1u << 16,
    MEMF_PRIVATE = 1u << 11,
    MEMF_SHARED = 1u << 12,
};

struct Task;
struct ExecIFace;

/* The "__library" manager interface that every library carries. */
struct LibraryManagerInterface {
    struct InterfaceData Data;
    uint32_t (*Obtain)(struct Interface *self);
    uint32_t (*Release)(struct Interface *self);
    void (*Reserved2)(void);
    void (*Reserved3)(void);
    struct Library *(*Open)(struct LibraryManagerInterface *self, uint32_t version);
    void *(*Close)(struct LibraryManagerInterface *self); /* segment list or NULL */
    void *(*Expunge)(struct LibraryManagerInterface *self); /* segment list or NULL */
    void (*Reserved7)(void);
};

typedef struct Library *(*LibInitFunc)(struct Library *base, void *seg_list, struct ExecIFace *exec);

/* exec "main" interface. */
struct ExecIFace {
    struct InterfaceData Data;

    /* Memory. Without MEMF_CLEAR the contents are undefined. FreeVec(NULL)
     * is allowed. */
    void *(*AllocVec)(uint32_t size, uint32_t flags);
    void (*FreeVec)(void *memory);
    void *(*CreatePool)(uint32_t flags, uint32_t puddle_size, uint32_t threshold);
    void (*DeletePool)(void *pool);
    void *(*AllocPooled)(void *pool, uint32_t size);
    void (*FreePooled)(void *pool, void *memory, uint32_t size);

    /* Libraries and interfaces. OpenLibrary returns NULL when the library is
     * missing or older than `version`. */
    struct Library *(*OpenLibrary)(const char *name, uint32_t version);
    void (*CloseLibrary)(struct Library *library);
    struct Interface *(*GetInterface)(struct Library *library, const char *name, uint32_t version,
                                      const struct TagItem *tags);
    void (*DropInterface)(struct Interface *iface);
    void (*Remove)(struct Node *node);
    void (*DeleteLibrary)(struct Library *library);
    /* Builds a library from a resident tag: allocates the base, builds the
     * interfaces from their vector tables and runs the init function. NULL
     * when init refuses; then nothing is left behind. */
    struct Library *(*InitResident)(const struct Resident *resident, void *seg_list);
    void (*AddLibrary)(struct Library *library);
    /* Asks the library to go away; returns its segment list when it did. */
    void *(*RemLibrary)(struct Library *library);

    /* Debug output (standard error). */
    void (*DebugPrintF)(const char *format, ...);

    /* Tasks. FindTask(NULL) is the calling task; a thread that the
     * platform did not start gets a task on first use. */
    struct Task *(*FindTask)(const char *name);
};

#ifdef __cplusplus
}
#endif

#endif
