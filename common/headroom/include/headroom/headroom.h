// Room left under the process's memory limits (`ulimit -v`, a limit on its
// data). Some library code writes into memory it never checked it got, and
// dies of a signal where an allocation failed; checked first, with room to
// spare for all that the call takes, such a call finds what it asks for.
#ifndef ZB_HEADROOM_HEADROOM_H
#define ZB_HEADROOM_HEADROOM_H

#include <cstddef>

namespace zb::headroom {

// Whether `bytes` more of address space and of data can be had now. Under a
// limit on either, a mapping of that size is made and given back at once,
// untouched: what it got, the next allocations of the calling thread get, as
// long as no other thread takes it first. Without a limit it is so.
bool available(size_t bytes);

}  // namespace zb::headroom

#endif
