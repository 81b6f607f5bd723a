// The replayer's read-only tables: 63 filter sets of every wave (set 31 the
// unfiltered waves, sets 0 to 30 low-passed, 32 to 62 high-passed) and the
// two pan tables. HvlBuildTables fills them once per process; all tunes and
// streams share them afterwards.
#ifndef PLUGINS_HVL_HVL_TABLES_H
#define PLUGINS_HVL_HVL_TABLES_H

#include <cstddef>
#include <cstdint>

namespace zb::hvl {

// Layout of one filter set.
constexpr size_t kTrianglesOffset = 0;    // triangles of 4, 8, ..., 128 bytes
constexpr size_t kSawtoothsOffset = 252;  // sawtooths of the same lengths
constexpr size_t kSquaresOffset = 504;    // 32 squares of 128 bytes
constexpr size_t kNoiseOffset = 4600;
constexpr size_t kNoiseBytes = 1920;
constexpr size_t kFilterSetBytes = 6520;
constexpr int kFilterSets = 63;
constexpr int kUnfilteredFilterPos = 32;  // filter_pos f selects set f - 1
constexpr size_t kWaveTableBytes = kFilterSetBytes * kFilterSets;

// Where the wave of 4 << wave_length bytes starts inside the triangle and
// sawtooth blocks.
constexpr int kWaveOffsets[6] = {0, 4, 12, 28, 60, 124};

// Fills the wave and pan tables; later calls do nothing.
void HvlBuildTables();

// The 63 filter sets, kWaveTableBytes long.
const int8_t *HvlWaveTable();
// The filter set that `filter_pos` selects. Position 0, which a voice holds
// until an instrument sets its filter, selects the unfiltered set.
const int8_t *HvlFilterSet(int filter_pos);

// Left and right multipliers of pan 0 (full left) to 255 (full right).
int32_t HvlPanLeft(int pan);
int32_t HvlPanRight(int pan);

// The parts of HvlBuildTables, for the tests.
void HvlBuildSawtooth(int8_t *buffer, int length);
void HvlBuildTriangle(int8_t *buffer, int length);
void HvlBuildSquares(int8_t *buffer);
void HvlBuildNoise(int8_t *buffer, size_t length);
// Builds the low-pass sets 0 to 30 and the high-pass sets 32 to 62 from the
// unfiltered set at `sets` + 31 sets.
void HvlBuildFilterSets(int8_t *sets);

}  // namespace zb::hvl

#endif
