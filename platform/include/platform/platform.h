// What the player stand-in and the tests see of the platform stand-in,
// beyond the interfaces it hands to plug-ins.
#ifndef PLATFORM_PLATFORM_H
#define PLATFORM_PLATFORM_H

#include <cstddef>
#include <memory>
#include <string>

#include "platform/dos.h"
#include "platform/exec.h"
#include "platform/utility.h"

namespace zb::platform {

// The exec interface; every other interface is reached through it.
ExecIFace *exec();

// "PROGDIR:", the player's own folder; a relative one is taken from the
// current folder now.
void set_progdir(const std::string &folder);
const std::string &progdir();
// The Linux path `path` (every byte of it part of a name, ':' included) as
// a name for the plug-ins and the platform, which never reads a volume in
// it: absolute or beginning with "./" as it is, else behind "./".
std::string platform_name(const std::string &path);
// Whether the platform path `name` ("PROGDIR:Plugins/data/x.bin") leads to
// a file, each part found as the plug-ins find it (case ignored).
// `on_disk` gets where it leads, or as much of that as exists, the rest
// as spelled.
bool find_path(const char *name, std::string &on_disk);

// How often the platform was refused memory so far, for itself or for a
// plug-in or engine module (an allocation, a process's thread, a folder
// read): read before and after a call, it tells whether the call ran short
// of memory, in this process.
size_t memory_shortages();

// Processes that have not ended: once every stream is closed, the engine
// modules that their bridges gave up on and left running. They may call the
// platform until the process exits.
size_t running_processes();

// DebugPrintF output, the plug-ins' own messages for whoever looks into
// them: dropped unless shown, each text as it is written, through `show`
// (nullptr: shown nowhere), with the `source` of the capture it was written
// in (the plug-in file whose call or engine module wrote it; NULL when
// none names one). Tests collect it instead (testing.h).
void show_debug_output(void (*show)(const char *source, const char *text));

struct DebugSink;

// Collects, besides showing them or not, the debug lines that the calling
// task writes while a call runs in `collect`, and those of the processes
// that the task starts meanwhile (the engine modules of a stream it opens)
// from then until the capture ends: the player keeps what a plug-in and
// its modules said when it refused a file or failed a decode. Each task
// has its own, so opens on several tasks at once each get their own lines;
// a collect on a task that has a capture already stands in for it while
// its call runs. Used by one task.
class DebugCapture {
public:
    // `source`: the plug-in file whose lines these are ("" when none).
    explicit DebugCapture(std::string source = "");
    // From now on, what the capture's processes write goes nowhere.
    ~DebugCapture();
    DebugCapture(const DebugCapture &) = delete;
    DebugCapture &operator=(const DebugCapture &) = delete;

    // Runs `call`, collecting what it writes.
    template <typename Call>
    void collect(Call &&call)
    {
        Collecting collecting(*this);
        call();
    }
    // Moves the lines collected so far into `lines` (its buffer reused); the
    // capture starts again empty.
    void take(std::string &lines);

private:
    // The capture stands in for the task's own while it lasts.
    class Collecting {
    public:
        explicit Collecting(DebugCapture &capture);
        ~Collecting();
        Collecting(const Collecting &) = delete;
        Collecting &operator=(const Collecting &) = delete;

    private:
        Task *task_;
        std::shared_ptr<DebugSink> outer_;
    };

    std::shared_ptr<DebugSink> sink_;
};

}  // namespace zb::platform

#endif
