/*
 * Answers questions about paths by asking the file system anew at each call, so an answer may be
 * outdated once the file is opened.
 */
#include "host/path_checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zb::host {

std::string unreadable_because(const std::string &path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return errno == EACCES ? "permission denied" : "no such file";
    if (S_ISDIR(info.st_mode))
        return "is a folder, not a file";
    if (!S_ISREG(info.st_mode))
        return "not a regular file";
    if (access(path.c_str(), R_OK) != 0)
        return "permission denied";
    return "";
}

// Inode numbers are unique only within one device, so both must match.
bool same_file(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool is_same_file(const std::string &input, const std::string &output)
{
    struct stat in, out;
    bool out_known = output == "-" ? fstat(STDOUT_FILENO, &out) == 0 : stat(output.c_str(), &out) == 0;
    // An output that does not exist yet is not the same file.
    return out_known && stat(input.c_str(), &in) == 0 && same_file(in, out);
}

bool is_taken(const std::string &path)
{
    struct stat info;
    // lstat does not follow links, so a link that leads nowhere counts as taken.
    return lstat(path.c_str(), &info) == 0;
}

}  // namespace zb::host
