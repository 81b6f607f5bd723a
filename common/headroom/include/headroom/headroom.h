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

// Whether `space_bytes` more of address space can be had now, `data_bytes`
// of them as data. For a library load: its code and read-only tables take
// address space alone, only its writable segments and what its set-up
// allocates count as data.
bool available(size_t space_bytes, size_t data_bytes);

}  // namespace zb::headroom

#endif
