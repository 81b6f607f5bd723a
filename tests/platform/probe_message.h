// The message between the platform's process tests and their probe module.
#ifndef TESTS_PLATFORM_PROBE_MESSAGE_H
#define TESTS_PLATFORM_PROBE_MESSAGE_H

#include <cstddef>

#include "platform/dos.h"

// The probe replies, then ends when this signal arrives: its message must
// not come back as the end notice while the reply is still queued.
constexpr uint32_t kProbeEndSignal = 1u << 12;
// The probe's return code when it could not open dos.library.
constexpr int32_t kProbeNoDos = 20;

struct ProbeMessage {
    DeathMessage death;   // the start message is also the death message
    int32_t exit_code;    // test: what the probe ends with
    int32_t sees_marker;  // probe: whether "marker.txt" is in its current directory
    size_t stack_size;    // probe: its thread's stack
};

#endif
