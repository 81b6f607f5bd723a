// How a TurboFM stream ends: after 201 slices in a row whose samples all lie
// within -512..512.
#ifndef PLUGINS_TFM_QUIET_RULE_H
#define PLUGINS_TFM_QUIET_RULE_H

#include <cstddef>
#include <cstdint>

namespace zb::tfm {

struct QuietRule {
    static constexpr int32_t kQuietLevel = 512;
    static constexpr int32_t kQuietSlices = 200;  // more than this many in a row end the stream

    int32_t quiet_slices = 0;

    bool ended() const { return quiet_slices > kQuietSlices; }

    void count(const int16_t *samples, size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            if (samples[i] < -kQuietLevel || samples[i] > kQuietLevel) {
                quiet_slices = 0;
                return;
            }
        }
        ++quiet_slices;
    }
};

}  // namespace zb::tfm

#endif
