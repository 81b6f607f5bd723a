/* The plug-in boundary compiled as C: its records must be the same as the
 * C++ view of them. */
#include <stddef.h>

#include "frame/zbplug.h"

size_t zb_c_sizeof_zumbra(void) { return sizeof(struct Zumbra); }
size_t zb_c_sizeof_audio_player_ext(void) { return sizeof(struct audio_player_ext); }
size_t zb_c_offsetof_interleaved(void) { return offsetof(struct Zumbra, interleaved); }
