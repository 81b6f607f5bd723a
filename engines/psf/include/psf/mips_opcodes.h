// The R3000A's instruction fields by name: the primary opcode (bits 31-26),
// the SPECIAL function (bits 5-0), the REGIMM branch code (rt, bits 20-16)
// and the COP0 operation (rs, bits 25-21). The interpreter decodes with
// them and the test assembler encodes with them.
#ifndef ENGINES_PSF_MIPS_OPCODES_H
#define ENGINES_PSF_MIPS_OPCODES_H

#include <cstdint>

namespace zb::psf {

enum class Opcode : uint32_t {
    kSpecial = 0,
    kRegImm = 1,
    kJ = 2,
    kJal = 3,
    kBeq = 4,
    kBne = 5,
    kBlez = 6,
    kBgtz = 7,
    kAddi = 8,
    kAddiu = 9,
    kSlti = 10,
    kSltiu = 11,
    kAndi = 12,
    kOri = 13,
    kXori = 14,
    kLui = 15,
    kCop0 = 16,
    kLb = 32,
    kLh = 33,
    kLwl = 34,
    kLw = 35,
    kLbu = 36,
    kLhu = 37,
    kLwr = 38,
    kSb = 40,
    kSh = 41,
    kSwl = 42,
    kSw = 43,
    kSwr = 46,
    kLwc2 = 50,
    kSwc2 = 58,
    // Not an R3000A instruction: the high-level BIOS plants it at the
    // addresses programs call; its low 8 bits select the operation.
    kBiosTrap = 59,
};

enum class Special : uint32_t {
    kSll = 0,
    kSrl = 2,
    kSra = 3,
    kSllv = 4,
    kSrlv = 6,
    kSrav = 7,
    kJr = 8,
    kJalr = 9,
    kSyscall = 12,
    kBreak = 13,
    kMfhi = 16,
    kMthi = 17,
    kMflo = 18,
    kMtlo = 19,
    kMult = 24,
    kMultu = 25,
    kDiv = 26,
    kDivu = 27,
    kAdd = 32,
    kAddu = 33,
    kSub = 34,
    kSubu = 35,
    kAnd = 36,
    kOr = 37,
    kXor = 38,
    kNor = 39,
    kSlt = 42,
    kSltu = 43,
};

enum class RegImm : uint32_t {
    kBltz = 0,
    kBgez = 1,
    // The later branch-likely codes: the R3000A runs nothing for them, yet
    // the load delay counts them as reading rs.
    kBltzl = 2,
    kBltzal = 16,
    kBgezal = 17,
    kBltzall = 18,
};

enum class Cop0Op : uint32_t {
    kMfc0 = 0,
    kCfc0 = 2,
    kMtc0 = 4,
    kCtc0 = 6,
    kRfe = 16,  // any word with rs 16; the assembler writes function 16
};

constexpr Opcode opcode_of(uint32_t code) { return static_cast<Opcode>(code >> 26); }
constexpr Special special_of(uint32_t code) { return static_cast<Special>(code & 63); }
constexpr RegImm regimm_of(uint32_t code) { return static_cast<RegImm>((code >> 16) & 31); }
constexpr Cop0Op cop0_op_of(uint32_t code) { return static_cast<Cop0Op>((code >> 21) & 31); }

}  // namespace zb::psf

#endif
