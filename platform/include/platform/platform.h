// What the player stand-in and the tests see of the platform stand-in,
// beyond the interfaces it hands to plug-ins.
#ifndef PLATFORM_PLATFORM_H
#define PLATFORM_PLATFORM_H

#include <cstddef>
#include <string>

#include "platform/dos.h"
#include "platform/exec.h"
#include "platform/utility.h"

namespace zb::platform {

// The exec interface; every other interface is reached through it.
ExecIFace *exec();

// "PROGDIR:", the player's own folder.
void set_progdir(const std::string &folder);
const std::string &progdir();
// Whether the platform path `name` ("PROGDIR:Plugins/data/x.bin") leads to
// a file, each part found as the plug-ins find it (case ignored).
// `on_disk` gets where it leads, or as much of that as exists, the rest
// as spelled.
bool find_path(const char *name, std::string &on_disk);

// Processes that have not ended: once every stream is closed, the engine
// modules that their bridges gave up on and left running. They may call the
// platform until the process exits.
size_t running_processes();

// DebugPrintF output, the plug-ins' own messages for whoever looks into
// them: dropped unless shown here (on standard error). Tests collect it
// instead (testing.h).
void show_debug_output(bool show);
// Also hands every debug line to `listener` (NULL: to nobody), whether it is
// shown or not: the player keeps what a plug-in said when it refused a file.
void listen_to_debug_output(void (*listener)(const char *text));

}  // namespace zb::platform

#endif
