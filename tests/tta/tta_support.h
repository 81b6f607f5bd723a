// What the True Audio tests share: source signals, the decoder run over a
// whole file, and files written to a scratch folder.
#ifndef TESTS_TTA_TTA_SUPPORT_H
#define TESTS_TTA_TTA_SUPPORT_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/tta_file.h"
#include "tta_decoder.h"

namespace zb::test::tta {

// Interleaved signed samples of `bits` width: a tone in each channel (its
// pitch by channel) with noise, reaching both ends of the width. Seeded, so
// a failure can be replayed.
std::vector<int32_t> signal(size_t frames, uint32_t channels, uint32_t bits, uint32_t seed = 1);

// Writes `bytes` to a fresh scratch file called `name`.
std::string write(const std::string &name, const fixtures::Bytes &bytes);

struct Decoded {
    bool opened = false;
    uint32_t error_state = 0;
    std::vector<int32_t> values;  // interleaved, every channel
    std::vector<int32_t> calls;   // result of each decode call, the last one (0 or -1) included
    uint32_t damaged_frames = 0;
};

// Opens and starts the decoder on `path`, moves to TTA frame `seek_index`
// when given, and decodes until a call answers 0 or less.
Decoded decode(const std::string &path, std::optional<uint64_t> seek_index = {});

}  // namespace zb::test::tta

#endif
