/*
 * Builds the bridges' titles, reads their engine time-out from the environment and looks for a
 * module that must be supplied separately. The functions share no state, and the last two explain
 * a problem on the debug output.
 */
#include "bridge_common.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/library.h"
#include "frame/plugin.h"
#include "frame/stream.h"
#include "settings/engine_timeout.h"

namespace zb::bridges {

void copy_game_title(char *field, const char *game, const char *title)
{
    // Each part is cut at 254 characters, so a joined title has at most 254 + 2 + 254 = 510 before
    // copy_text fits it to the field.
    char joined[2 * ZB_TEXT_SIZE + 2];
    if (game && title)
        snprintf(joined, sizeof joined, "%.254s: %.254s", game, title);
    else
        snprintf(joined, sizeof joined, "%.254s", title ? title : "");
    copy_text(field, joined);
}

uint32_t engine_timeout_ms()
{
    const char *text = getenv(settings::kEngineTimeoutVariable);
    if (!text)
        return settings::kDefaultEngineTimeoutMs;
    // An empty result means that the text broke the rule; only then is the line below written, as
    // an unset variable is no mistake.
    if (std::optional<uint32_t> ms = settings::engine_timeout_ms(text))
        return *ms;
    IExec->DebugPrintF("%s=\"%s\" is not a number of seconds above 0 and at most %u: waiting %u s instead\n",
                       settings::kEngineTimeoutVariable, shown_name(text).c_str(), settings::kMaxEngineTimeoutSeconds,
                       settings::kDefaultEngineTimeoutMs / 1000);
    return settings::kDefaultEngineTimeoutMs;
}

bool outside_module_present(const char *file)
{
    if (DosLock *lock = IDOS->Lock(file, SHARED_LOCK)) {
        IDOS->UnLock(lock);
        return true;
    }
    // Lack of memory is no answer: the load that follows says why it fails.
    if (IDOS->IoErr() == ERROR_NO_FREE_STORE)
        return true;
    char folder[1024], on_disk[1024];
    // PathPart points into the same string, so the difference is the length of the folder part.
    snprintf(folder, sizeof folder, "%.*s", static_cast<int>(IDOS->PathPart(file) - file), file);
    DosLock *lock = IDOS->Lock(folder, SHARED_LOCK);
    bool named = lock && IDOS->NameFromLock(lock, on_disk, sizeof on_disk);
    if (lock)
        IDOS->UnLock(lock);
    IExec->DebugPrintF("it plays nothing without its engine module %s, which is not part of the system (none in %s)\n",
                       shown_name(IDOS->FilePart(file)).c_str(), shown_name(named ? on_disk : folder).c_str());
    return false;
}

}  // namespace zb::bridges
