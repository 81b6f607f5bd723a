// The library frame: what makes a plug-in file a platform library. A plug-in
// describes itself in one LibraryDefinition and names it once with
// ZB_PLUGIN_LIBRARY in its glue file; the frame then provides the resident
// tag, the creation tags, both vector tables, library initialisation, open,
// close and expunge in the plug-in's family, and the bound interfaces below.
#ifndef FRAME_LIBRARY_H
#define FRAME_LIBRARY_H

#include <cstddef>
#include <cstdint>

#include "frame/stream_record.h"
#include "frame/zbplug.h"
#include "platform/dos.h"
#include "platform/exec.h"
#include "platform/newlib.h"
#include "platform/utility.h"

// Interfaces the frame binds at library initialisation, one set per plug-in
// file. NULL when the plug-in's family does not bind that library.
extern ExecIFace *IExec;
extern DOSIFace *IDOS;
extern UtilityIFace *IUtility;
extern NewlibIFace *INewlib;
extern Interface *IDataTypes;

namespace zb {

enum class Family { A, B, BPrime, C, D };

// A platform library bound at initialisation beyond the family's own set.
struct ExtraLibrary {
    const char *name;   // "asyncio.library"
    uint32_t version;   // lowest accepted version, 0 for any
    bool optional;      // initialisation goes on without it
    Library **base;     // where the library base is kept (may be NULL)
    Interface **iface;  // where its "main" interface is kept
};

// The plug-in operations. A NULL entry takes the frame's default for the
// family: Init returns 1, Exit does nothing (family A: writes its debug
// line), Seek returns 0, DoNotify returns 0. Close is always the frame's:
// it releases the stream's record (StreamRecord) and clears the block's
// pointers.
struct PluginOps {
    audio_player *(*announce)(ZBPlugIFace *self, uint32_t host_version) = nullptr;
    uint32_t (*init)(ZBPlugIFace *self, Zumbra *block, uint32_t unused) = nullptr;
    uint32_t (*open)(ZBPlugIFace *self, const char *path, Zumbra *block) = nullptr;
    int32_t (*decode)(ZBPlugIFace *self, Zumbra *block, int16_t *unused) = nullptr;
    void (*exit)(ZBPlugIFace *self, audio_player *descriptor) = nullptr;
    uint32_t (*test)(ZBPlugIFace *self, const char *path, const uint8_t *header, uint32_t header_len,
                     uint32_t header_avail) = nullptr;
    int32_t (*seek)(ZBPlugIFace *self, Zumbra *block, uint32_t seconds) = nullptr;
    uint32_t (*notify)(ZBPlugIFace *self, Zumbra *block, uint32_t code, uint32_t value) = nullptr;
};

struct LibraryDefinition {
    Family family;
    const ExtraLibrary *extras = nullptr;  // bound in order after the family's own set
    size_t extra_count = 0;
    // Family A: work after the libraries are bound (table building); false
    // fails initialisation. And work at expunge before they are released.
    bool (*after_bind)() = nullptr;
    void (*before_release)() = nullptr;
    StreamRecord record = {};
    PluginOps ops;
};

namespace frame {
// Builds the library's tables and returns its resident tag. Called once per
// plug-in file by ZB_PLUGIN_LIBRARY.
Resident make_resident(const Resident *self, const LibraryDefinition &definition, const char *file_name,
                       uint8_t version, uint16_t revision, const char *id_string);
}  // namespace frame

}  // namespace zb

#define ZB_STRINGIFY_(x) #x
#define ZB_STRINGIFY(x) ZB_STRINGIFY_(x)

// Defines the plug-in file's one exported symbol, its resident tag, and its
// version string. `file_name` and `date` are string literals.
#define ZB_PLUGIN_LIBRARY(file_name, version, revision, date, definition)                                              \
    [[gnu::used]] static const char zb_version_string[] =                                                              \
        "$VER: " file_name " " ZB_STRINGIFY(version) "." ZB_STRINGIFY(revision) " (" date ")";                         \
    static const char zb_id_string[] =                                                                                 \
        file_name " " ZB_STRINGIFY(version) "." ZB_STRINGIFY(revision) " (" date ")\r\n";                              \
    extern "C" [[gnu::visibility("default")]] const Resident zb_resident;                                              \
    const Resident zb_resident =                                                                                       \
        zb::frame::make_resident(&zb_resident, definition, file_name, version, revision, zb_id_string)

#endif
