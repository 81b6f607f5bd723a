// What zbplay checks of its input and output paths before it opens
// anything: an input it can read, and an output that loses nothing.
#ifndef HOST_PATH_CHECKS_H
#define HOST_PATH_CHECKS_H

#include <sys/stat.h>

#include <string>

namespace zb::host {

// Why a file cannot be played, or "" when it can be read.
std::string unreadable_because(const std::string &path);

// Whether two files' status says they are one file (device and inode).
bool same_file(const struct stat &a, const struct stat &b);

// Whether `output` names the same file as `input` (by device and inode,
// so other spellings, links and symbolic links count); for "-", whether
// standard output is the input (`1<>FILE`, `>>FILE`).
bool is_same_file(const std::string &input, const std::string &output);

// Whether anything is at `path`, a symbolic link that leads nowhere
// included: what a name that zbplay chose may not replace.
bool is_taken(const std::string &path);

}  // namespace zb::host

#endif
