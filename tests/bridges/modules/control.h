// What the test modules are told by the file they play: a control record at
// byte 4 of the file (after a four-byte mark that the bridge's test wants).
#ifndef TESTS_BRIDGES_MODULES_CONTROL_H
#define TESTS_BRIDGES_MODULES_CONTROL_H

#include <cstdint>

namespace zb::test_module {

enum Action : uint8_t {
    kPlay = 0,
    kFail = 1,             // the start fails: end with code 20 (in place: the open returns 0)
    kEndAfterStart = 2,    // reply to the start, then end at the first request without answering
    kOversize = 3,         // answer with a byte count beyond the bridge's buffer
    kFailLeavingInfo = 4,  // end with code 20 but leave a song record behind
    kEndAtReply = 5,       // reply to the start and end at once
    kEndAfterAnswer = 6,   // answer the first request, then end a little later
    kFallSilent = 7,       // answer `blocks` requests, then none (the stop still ends it)
    kSilentAtStart = 8,    // never reply to the start; end with code 20 when stopped
    kLateStart = 9,        // reply to the start 300 ms late (a slow load), then play
    kStartAtStop = 10,     // reply to the start only once stopped, then play on until stopped again
    kDeaf = 11,            // answer `blocks` requests, then nothing: not even the stop ends it
    kEndAtAnswer = 12,     // answer the first request and end at once
    kStubborn = 13,        // ignore everything at `moment` until given up on, then use all it holds and end
    kRestless = 14,        // answer `blocks` requests, then ignore the stop and call the platform for good
    kRepliesAtStop = 15,   // answer `blocks` requests; at the stop, give the message back again and again
                           // until given up on, then end
    kSaysWhy = 16,         // answer `blocks` requests, then write kReason on the debug output and answer none
    kSlowStart = 17,       // as kLateStart, kSlowStartMs late: after an engine time-out of a second, within
                           // twice that, with half a second to spare on both sides for a busy machine
};

// Where a stubborn module stops listening (the process-style module).
enum Moment : uint8_t {
    kBeforeStartReply = 0,
    kAtFirstRequest = 1,  // replied, nothing answered yet
    kAfterBlocks = 2,     // at the request after `blocks` answers
    kAtStop = 3,
};

constexpr uint32_t kLateStartMs = 300;
constexpr uint32_t kSlowStartMs = 1500;

// What kSaysWhy writes.
constexpr const char *kReason = "test module: the piece is damaged at its third block";

constexpr uint32_t kControlAt = 4;
struct Control {
    uint8_t action;
    uint8_t channels;      // what the XMP-style module reports
    uint8_t blocks;        // answers with sound before the 0-byte answer
    uint8_t moment;        // kStubborn: a Moment
    uint8_t frequency[4];  // little-endian, what the XMP-style module reports
};
constexpr uint32_t kControlEnd = kControlAt + sizeof(Control);

// Frames per answer of the process-style module.
constexpr uint32_t kPsfFrames = 257;
constexpr uint32_t kBsFrames = 882;
constexpr uint32_t kXmpFrames = 256;
// The XMP-style module's own buffer: the largest answer that ZB_XMP takes.
constexpr uint32_t kXmpBufferBytes = 0x30000;

}  // namespace zb::test_module

#endif
