// The stereo layouts' percentages (A left, A right, B left, B right, C left,
// C right) of layouts 0 to 6: MONO, ABC, ACB, BAC, BCA, CAB, CBA.
#ifndef TESTS_VTX_LAYOUT_ROWS_H
#define TESTS_VTX_LAYOUT_ROWS_H

#include <cstdint>

namespace zb::test::vtx {

inline constexpr int32_t kAyRows[7][6] = {
    {100, 100, 100, 100, 100, 100}, {100, 33, 70, 70, 33, 100}, {100, 33, 33, 100, 70, 70}, {70, 70, 100, 33, 33, 100},
    {33, 100, 100, 33, 70, 70},     {70, 70, 33, 100, 100, 33}, {33, 100, 70, 70, 100, 33},
};
inline constexpr int32_t kYmRows[7][6] = {
    {100, 100, 100, 100, 100, 100}, {100, 5, 70, 70, 5, 100}, {100, 5, 5, 100, 70, 70}, {70, 70, 100, 5, 5, 100},
    {5, 100, 100, 5, 70, 70},       {70, 70, 5, 100, 100, 5}, {5, 100, 70, 70, 100, 5},
};

}  // namespace zb::test::vtx

#endif
