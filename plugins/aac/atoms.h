// MP4 atom names and the header of an atom held in memory.
#ifndef PLUGINS_AAC_ATOMS_H
#define PLUGINS_AAC_ATOMS_H

#include <cstdint>

#include "bytes/byte_reader.h"

namespace zb::aac {

constexpr uint32_t fourcc(const char (&name)[5])
{
    return uint32_t{static_cast<uint8_t>(name[0])} << 24 | uint32_t{static_cast<uint8_t>(name[1])} << 16 |
           uint32_t{static_cast<uint8_t>(name[2])} << 8 | static_cast<uint8_t>(name[3]);
}
// The iTunes text items begin with the byte 0xA9.
constexpr uint32_t itunes(const char (&name)[4])
{
    return 0xA9u << 24 | uint32_t{static_cast<uint8_t>(name[0])} << 16 | uint32_t{static_cast<uint8_t>(name[1])} << 8 |
           static_cast<uint8_t>(name[2]);
}

struct AtomHeader {
    uint64_t size = 0;  // the whole atom, header included
    uint32_t type = 0;
    uint32_t header_size = 8;
    uint64_t content_size() const { return size - header_size; }
};

// The header of the atom at the reader's position: a 32-bit size and the
// name, and a 64-bit size after them when the first is 1. False when the
// header does not fit or its size is smaller than the header or larger than
// what follows the header start (`space` bytes).
inline bool read_atom_header(bytes::ByteReader &reader, uint64_t space, AtomHeader &atom)
{
    atom.size = reader.be32();
    atom.type = reader.be32();
    atom.header_size = 8;
    if (atom.size == 1) {
        atom.size = uint64_t{reader.be32()} << 32;
        atom.size |= reader.be32();
        atom.header_size = 16;
    }
    return reader.ok() && atom.size >= atom.header_size && atom.size <= space;
}

}  // namespace zb::aac

#endif
