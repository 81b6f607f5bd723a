// The 28.8 codec's own data, which a published description of the codec
// supplies: the 128 excitation shape vectors and the analysis window of the
// synthesis predictor.
#ifndef PLUGINS_RA_RA288_TABLES_H
#define PLUGINS_RA_RA288_TABLES_H

namespace zb::ra {

extern const float kShapeCodebook[128][5];
extern const float kSynthesisWindow[111];

}  // namespace zb::ra

#endif
