// The sound processor's fixed tables: the interpolation curve, the envelope
// rate table and the ADPCM prediction filters.
#ifndef ENGINES_PSF_SPU_TABLES_H
#define ENGINES_PSF_SPU_TABLES_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace zb::psf {

extern const std::array<int16_t, 512> kGaussCurve;

// Interpolation weights per fraction row (0-255), oldest sample first:
// row r is (g[255-r], g[511-r], g[256+r], g[r]) of the curve above.
using GaussRow = std::array<int32_t, 4>;
extern const std::array<GaussRow, 256> kGaussRows;

constexpr uint32_t kRateCap = 0x3fffffff;
// Envelope steps per rate index: 0 up to 31, then growing by one addition
// per entry with the step doubling every fourth addition, capped.
std::array<uint32_t, 160> build_rate_table();
extern const std::array<uint32_t, 160> kRateTable;

// Extra rate index by the top bits of the envelope, (volume >> 28) & 7.
constexpr std::array<uint32_t, 8> kEnvelopeShift = {0, 4, 6, 8, 9, 10, 11, 12};

// ADPCM prediction filter pairs; indexes 5-15 predict nothing.
struct AdpcmFilter {
    int32_t f0, f1;
};
constexpr std::array<AdpcmFilter, 16> kAdpcmFilters = {{{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}}};

}  // namespace zb::psf

#endif
