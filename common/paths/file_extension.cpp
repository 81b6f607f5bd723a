#include "paths/file_extension.h"

#include <cstring>

namespace zb::paths {

bool has_extension(const char *path, const char *extension)
{
    // ASCII case folding, as the platform's case-insensitive compare does
    // for file names; not every caller has the utility library bound.
    const char *dot = path ? strrchr(path, '.') : nullptr;
    if (!dot)
        return false;
    const char *own = dot + 1;
    for (; *own && *extension; ++own, ++extension) {
        char a = *own >= 'A' && *own <= 'Z' ? static_cast<char>(*own + 32) : *own;
        char b = *extension >= 'A' && *extension <= 'Z' ? static_cast<char>(*extension + 32) : *extension;
        if (a != b)
            return false;
    }
    return *own == *extension;
}

}  // namespace zb::paths
