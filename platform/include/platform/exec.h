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

/* Marks a function pointer that takes a printf format as its argument
 * `format_at` and the values from `values_at`, so that the compilers check
 * every call. */
#define ZB_PRINTF_FORMAT(format_at, values_at) __attribute__((format(printf, format_at, values_at)))

struct Node {
    struct Node *ln_Succ;
    struct Node *ln_Pred;
    uint8_t ln_Type;
    int8_t ln_Pri;
    const char *ln_Name;
};

enum {
    NT_TASK = 1,
    NT_MSGPORT = 4,
    NT_MESSAGE = 5,
    NT_REPLYMSG = 7,
    NT_LIBRARY = 9,
    NT_PROCESS = 13,
    NT_INTERFACE = 40
};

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
enum { TAG_DONE = 0, TAG_IGNORE = 1 }; /* TAG_IGNORE: a pair that is skipped */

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

/* Messages and ports. A message's node type tells how it last arrived:
 * NT_MESSAGE when put (PutMsg), NT_REPLYMSG when replied (ReplyMsg). */
struct MsgPort;
struct Message {
    struct Node mn_Node;
    struct MsgPort *mn_ReplyPort; /* where ReplyMsg sends it; NULL: nowhere */
    uint16_t mn_Length;           /* bytes of the whole message */
};

/* A port signals bit mp_SigBit of mp_SigTask whenever a message arrives.
 * The owner may point mp_SigTask at another task between waits; write it
 * with __atomic_store_n, as the platform reads it with an atomic load. */
struct MsgPort {
    struct Node mp_Node;
    uint8_t mp_Flags;
    uint8_t mp_SigBit;
    struct Task *mp_SigTask;
    struct Node *mp_MsgHead; /* queued messages, oldest first; the platform's */
    struct Node *mp_MsgTail;
};

/* System objects and their tags. */
enum { ASOT_PORT = 6, ASOT_MESSAGE = 7 };
enum {
    ASOMSG_Size = 0x8000000A,    /* bytes of the message, at least sizeof(struct Message) */
    ASOMSG_Name = 0x8000000D,    /* the message's node name */
    ASOPORT_Signal = 0x8000000F, /* the signal bit the port uses; it is not allocated */
};

/* Signal bits below 16 belong to the system; the port of a process uses
 * SIGB_DOS. AllocSignal(-1) hands out the others from 31 down. */
enum { SIGB_DOS = 8 };

/* The "__library" manager interface that every library carries. */
struct LibraryManagerInterface {
    struct InterfaceData Data;
    uint32_t (*Obtain)(struct Interface *self);
    uint32_t (*Release)(struct Interface *self);
    void (*Reserved2)(void);
    void (*Reserved3)(void);
    struct Library *(*Open)(struct LibraryManagerInterface *self, uint32_t version);
    void *(*Close)(struct LibraryManagerInterface *self);   /* segment list or NULL */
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
    ZB_PRINTF_FORMAT(1, 2) void (*DebugPrintF)(const char *format, ...);

    /* Tasks. FindTask(NULL) is the calling task; a thread that the
     * platform did not start gets a task on first use. */
    struct Task *(*FindTask)(const char *name);

    /* Signals: 32 bits per task. AllocSignal(-1) takes any free bit,
     * AllocSignal(n) bit n when free; -1 when none. Signal to a task that has
     * ended does nothing. Wait returns the bits of `signal_set` that arrived
     * (waiting until one does) and clears them; an empty set returns 0.
     * SetSignal sets the bits of `signal_set` to those of `new_signals` and
     * returns all bits as they were. Signalling orders memory: what a task
     * wrote before Signal is seen by the task that Wait returned to. */
    int8_t (*AllocSignal)(int8_t signal_number);
    void (*FreeSignal)(int8_t signal_number);
    void (*Signal)(struct Task *task, uint32_t signals);
    uint32_t (*Wait)(uint32_t signal_set);
    uint32_t (*SetSignal)(uint32_t new_signals, uint32_t signal_set);

    /* Ports and messages. The tags follow the type as pairs of a uint32_t
     * tag and a uintptr_t value, ended by TAG_DONE. A port signals the
     * calling task, on the bit of ASOPORT_Signal or on a bit allocated for
     * it. A message comes uncleared apart from its header. NULL when memory
     * or signals run out. FreeSysObject(type, NULL) is allowed. */
    void *(*AllocSysObjectTags)(uint32_t type, ...);
    void (*FreeSysObject)(uint32_t type, void *object);
    void (*PutMsg)(struct MsgPort *port, struct Message *message);
    /* The oldest message of the port, or NULL; never waits. */
    struct Message *(*GetMsg)(struct MsgPort *port);
    void (*ReplyMsg)(struct Message *message);
    /* The oldest message, left queued; waits when there is none. It returns
     * at once when one is queued and then leaves the port's signal bit as it
     * is. */
    struct Message *(*WaitPort)(struct MsgPort *port);

    /* Wait for at most `milliseconds`: the bits of `signal_set` that
     * arrived (cleared as Wait clears them), 0 when the time ran out. The
     * player's way not to hang on a process that stopped answering. */
    uint32_t (*WaitTimeout)(uint32_t signal_set, uint32_t milliseconds);
};

#ifdef __cplusplus
}
#endif

#endif
