// The eight algorithms: where operators 1 to 3 send their outputs (operator
// 4 always to the channel output). Each chip turns a row into its own
// routing when the algorithm register is written.
#ifndef CHIPS_FM_ALGORITHMS_H
#define CHIPS_FM_ALGORITHMS_H

#include <cstdint>

namespace zb::fm {

// Destinations as bits: the modulation inputs of operators 2, 3 and 4, and
// the channel output.
enum Destination : uint8_t {
    kOp2Input = 1,
    kOp3Input = 2,
    kOp4Input = 4,
    kChannelOutput = 8,
    kAllInputs = kOp2Input | kOp3Input | kOp4Input,
};

struct Algorithm {
    uint8_t op[3];  // destinations of operators 1, 2 and 3
};

constexpr Algorithm kAlgorithms[8] = {
    {{kOp2Input, kOp3Input, kOp4Input}},           {{kOp3Input, kOp3Input, kOp4Input}},
    {{kOp4Input, kOp3Input, kOp4Input}},           {{kOp2Input, kOp4Input, kOp4Input}},
    {{kOp2Input, kChannelOutput, kOp4Input}},      {{kAllInputs, kChannelOutput, kChannelOutput}},
    {{kOp2Input, kChannelOutput, kChannelOutput}}, {{kChannelOutput, kChannelOutput, kChannelOutput}},
};

}  // namespace zb::fm

#endif
