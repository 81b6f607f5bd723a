// The extension test of file names, as the plug-ins recognise their files
// and the engine modules tell one format from another.
#ifndef ZB_PATHS_FILE_EXTENSION_H
#define ZB_PATHS_FILE_EXTENSION_H

namespace zb::paths {

// Whether `path` ends in "." and `extension` (given without the dot), case
// ignored. A NULL path has no extension.
bool has_extension(const char *path, const char *extension);

}  // namespace zb::paths

#endif
