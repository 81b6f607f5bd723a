#include "host/text_out_of_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/path_checks.h"

namespace zb::host {
namespace {

// Whether standard error is `file` and text would go into it. A terminal
// never holds a WAV (zbplay refuses one), so it keeps its messages.
bool is_standard_error(const struct stat &file)
{
    struct stat error;
    return fstat(STDERR_FILENO, &error) == 0 && same_file(error, file) && !isatty(STDERR_FILENO);
}

}  // namespace

bool mute_standard_error()
{
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    bool muted = null >= 0 && dup2(null, STDERR_FILENO) == STDERR_FILENO;
    if (null >= 0)
        close(null);
    return muted;
}

std::string keep_text_out_of(const std::string &output)
{
    bool named = output != "-";
    struct stat file;
    if ((named ? stat(output.c_str(), &file) : fstat(STDOUT_FILENO, &file)) != 0 || !is_standard_error(file))
        return output;
    // Standard error's file stays open here, for a name that went through
    // its descriptor.
    int kept = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (kept < 0 || !mute_standard_error())
        return "";
    struct stat now;
    if (named && (stat(output.c_str(), &now) != 0 || !same_file(now, file)))
        return "/proc/self/fd/" + std::to_string(kept);
    close(kept);
    return output;
}

}  // namespace zb::host
