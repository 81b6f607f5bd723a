// The one sound class behind the datatypes layer: IFF 8SVX, plain or
// Fibonacci-delta packed, mono, left, right or stereo.
#ifndef PLATFORM_SVX_SOUND_H
#define PLATFORM_SVX_SOUND_H

#include <cstddef>
#include <cstdint>

#include "platform/datatypes.h"

struct DTObject {
    char *name;  // NULL when the file gives none
    char *author;
    char *annotation;
    VoiceHeader voice;
    TimeVal period;
    int8_t *left;       // the only channel of a mono sound
    int8_t *right;      // NULL unless the sound has a right channel
    uint32_t length;    // samples per channel
    uint32_t channels;  // CHAN: 2 left, 4 right, 6 stereo; 0 without the chunk
};

namespace zb::platform {

// The CHAN chunk's values.
enum : uint32_t { kChanLeft = 2, kChanRight = 4, kChanStereo = 6 };

// Whether the first bytes are those of an 8SVX form.
bool is_8svx(const uint8_t *bytes, size_t size);
// An object from a whole 8SVX image, or NULL when the image cannot be read
// (or memory runs out). The object copies what it keeps.
DTObject *new_8svx_object(const uint8_t *image, size_t size);
void dispose_8svx_object(DTObject *object);

}  // namespace zb::platform

#endif
