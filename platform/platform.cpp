// The exec interface singleton and the player's folder.
#include "platform/platform.h"

#include <mutex>

#include "internal.h"

namespace zb::platform {
namespace {

// Fills one static exec table on the first call of exec(), letting each installer set its own
// functions, and returns the same table from then on. It also keeps the player's folder.
ExecIFace g_exec{};
std::once_flag g_installed;
std::string g_progdir = ".";

}  // namespace

ExecIFace *exec()
{
    std::call_once(g_installed, [] {
        g_exec.Data.Version = 1;
        install_memory(g_exec);
        install_debug(g_exec);
        install_tasks(g_exec);
        install_ports(g_exec);
        install_libraries(g_exec);
    });
    return &g_exec;
}

// A relative folder is placed under the process folder; an empty one reads as '\0' and is treated
// as relative.
void set_progdir(const std::string &folder) { g_progdir = folder[0] == '/' ? folder : process_folder() + "/" + folder; }
const std::string &progdir() { return g_progdir; }

bool find_path(const char *name, std::string &on_disk)
{
    if (resolve_path(name, on_disk))
        return true;
    on_disk = expand_path(name);
    return false;
}

namespace testing {

void reset()
{
    fail_allocation(0);
    clear_missing_libraries();
    clear_file_failures();
}

}  // namespace testing
}  // namespace zb::platform
