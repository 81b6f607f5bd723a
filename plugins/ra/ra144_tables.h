// The 14.4 codec's own data, which a published description of the codec
// supplies: per gain index the mantissas and shifts of the adaptive,
// codebook-1 and codebook-2 gains, the two fixed codebooks and the energy
// scale of each of their vectors.
#ifndef PLUGINS_RA_RA144_TABLES_H
#define PLUGINS_RA_RA144_TABLES_H

#include <cstdint>

namespace zb::ra {

extern const int16_t kGainMantissas[256][3];
extern const int16_t kGainShifts[256][3];
extern const int16_t kCodebook1[128][40];
extern const int16_t kCodebook2[128][40];
extern const uint32_t kCodebookEnergy1[128];
extern const uint32_t kCodebookEnergy2[128];

}  // namespace zb::ra

#endif
