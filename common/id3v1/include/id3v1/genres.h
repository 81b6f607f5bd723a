// The ID3v1 genre names, which ID3 tags and MP4 genre atoms refer to by
// number.
#ifndef ZB_ID3V1_GENRES_H
#define ZB_ID3V1_GENRES_H

#include <cstdint>

namespace zb::id3v1 {

constexpr uint32_t kGenreCount = 148;

// The name of genre `index` (0-based), or NULL past the table.
const char *genre_name(uint32_t index);

}  // namespace zb::id3v1

#endif
