// The BIOS's call tables A0, B0 and C0 (a program calls guest address 0xa0,
// 0xb0 or 0xc0 with the call's number in register t1): each call by name,
// and one handler per call. Arguments come in a0-a3, the result goes to v0.
#ifndef ENGINES_PSF_BIOS_CALLS_H
#define ENGINES_PSF_BIOS_CALLS_H

#include <array>
#include <cstdint>

namespace zb::psf {

class Bios;

// The C library on guest memory, the heap and the memory card start-up.
enum class A0Call : uint8_t {
    kAbs = 0x0e,
    kLabs = 0x0f,
    kAtoi = 0x10,
    kAtol = 0x11,
    kSetJmp = 0x13,
    kLongJmp = 0x14,
    kStrcat = 0x15,
    kStrncat = 0x16,
    kStrcmp = 0x17,
    kStrncmp = 0x18,
    kStrcpy = 0x19,
    kStrncpy = 0x1a,
    kStrlen = 0x1b,
    kIndex = 0x1c,
    kRindex = 0x1d,
    kStrchr = 0x1e,
    kStrrchr = 0x1f,
    kStrpbrk = 0x20,
    kStrspn = 0x21,
    kStrcspn = 0x22,
    kStrstr = 0x24,
    kToupper = 0x25,
    kTolower = 0x26,
    kBcopy = 0x27,
    kBzero = 0x28,
    kBcmp = 0x29,
    kMemcpy = 0x2a,
    kMemset = 0x2b,
    kMemmove = 0x2c,
    kMemcmp = 0x2d,
    kMemchr = 0x2e,
    kRand = 0x2f,
    kSrand = 0x30,
    kMalloc = 0x33,
    kInitHeap = 0x39,
    kCardInit = 0x70,
};

// Root counters, events, threads and the interrupt hook.
enum class B0Call : uint8_t {
    kSetRootCounter = 0x02,
    kGetRootCounter = 0x03,
    kEnableCounterInterrupt = 0x04,
    kDisableCounterInterrupt = 0x05,
    kResetRootCounter = 0x06,
    kDeliverEvent = 0x07,
    kOpenEvent = 0x08,
    kCloseEvent = 0x09,
    kWaitEvent = 0x0a,
    kTestEvent = 0x0b,
    kEnableEvent = 0x0c,
    kDisableEvent = 0x0d,
    kOpenThread = 0x0e,
    kCloseThread = 0x0f,
    kChangeThread = 0x10,
    kReturnFromException = 0x17,
    kResetHook = 0x18,
    kSetHook = 0x19,
    kUndeliverEvent = 0x20,
    kC0Table = 0x56,
    kB0Table = 0x57,
};

// The interrupt queue and the table at guest 0x8600.
enum class C0Call : uint8_t {
    kEnqueueInterrupt = 0x02,
    kDequeueInterrupt = 0x03,
    kExchangeTableWord = 0x0a,
};

// A slot without a handler returns at once.
using BiosCall = void (*)(Bios &bios);
using CallTable = std::array<BiosCall, 256>;

const CallTable &a0_calls();
const CallTable &b0_calls();
const CallTable &c0_calls();

}  // namespace zb::psf

#endif
