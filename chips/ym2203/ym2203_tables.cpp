/*
 * Builds the log-sine and amplitude tables on first use, whichever getter is called first, so that
 * operators can multiply by adding attenuation indexes.
 */
#include "ym2203_tables.h"

#include <cmath>
#include <mutex>

namespace zb::fm {
namespace {

int32_t g_tl_tab[kTlTabPadded];  // zeros past kTlTabSize
uint32_t g_sin_tab[kSinTabSize];
std::once_flag g_built;

void build_tl_tab()
{
    for (int x = 0; x < 256; ++x) {
        auto m = static_cast<int32_t>(std::floor(65536.0 / std::pow(2.0, (x + 1) / 256.0)));
        // Drops five bits, rounding on the last one lost, then scales by 4: x = 0 gives 65358,
        // 2042 and 8168, the loudest entry.
        int32_t n = (m >> 5) + ((m & 16) ? 1 : 0);
        n *= 4;
        for (int i = 0; i < 13; ++i) {
            g_tl_tab[2 * x + 512 * i] = n >> i;
            g_tl_tab[2 * x + 1 + 512 * i] = -(n >> i);
        }
    }
}

void build_sin_tab()
{
    for (int i = 0; i < kSinTabSize; ++i) {
        // Sampling at odd half steps keeps m off zero, so the logarithm below stays finite.
        double m = std::sin((2 * i + 1) * M_PI / kSinTabSize);
        double o = 8 * std::log(1.0 / std::fabs(m)) / std::log(2.0);
        o *= 32;
        auto n = static_cast<int32_t>(2 * o);
        n = (n & 1) ? (n >> 1) + 1 : n >> 1;
        g_sin_tab[i] = static_cast<uint32_t>(2 * n) + (m < 0 ? 1 : 0);
    }
}

// Built once: a second stream may be rendering while another chip is made.
void build_tables()
{
    std::call_once(g_built, [] {
        build_tl_tab();
        build_sin_tab();
    });
}

}  // namespace

const int32_t *tl_tab()
{
    build_tables();
    return g_tl_tab;
}

const uint32_t *sin_tab()
{
    build_tables();
    return g_sin_tab;
}

}  // namespace zb::fm
